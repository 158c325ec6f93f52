import { bootEditor } from "./boot";

const root = document.getElementById("app");
if (root) bootEditor(root);
