import { mount } from "./boot";

const root = document.getElementById("root");
if (root) mount(root);
