// Page cases wait for what the page draws after a command answered or a part's script arrived (pages and
// dialogs off the first screen are fetched when opened, and transformed on first use here). Beside a
// parallel ctest run on a loaded machine that takes seconds, not the one second testing-library allows.
import { configure } from "@testing-library/preact";

configure({ asyncUtilTimeout: 10_000 });
