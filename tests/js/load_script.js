// Runs a served browser script in this context, as a page's <script> would,
// so that its globals (dateFormat, Tee) become globals here.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const contentDir = path.join(__dirname, "..", "..", "web", "content");

module.exports = function loadScript(name) {
	const file = path.join(contentDir, name);
	vm.runInThisContext(fs.readFileSync(file, "latin1"), { filename: file });
};
