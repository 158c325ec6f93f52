import { bootEditor } from "./boot";
import { PhoneClient } from "./client/phone_client";

const root = document.getElementById("app");
if (root) bootEditor(root, { createClient: () => new PhoneClient({ embed: true }) });
