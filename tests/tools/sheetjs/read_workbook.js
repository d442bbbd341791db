// Prints what SheetJS reads of each workbook given: per sheet (in tab order) each cell's type, displayed text
// and hyperlink target, as one JSON object per line: {"file", "sheets": [{"name", "cells": {ref: [t, w, Target]}}]}
// or {"file", "error"} when SheetJS cannot read it.
"use strict";
const XLSX = require("xlsx");

for (const file of process.argv.slice(2)) {
    let line;
    try {
        const book = XLSX.readFile(file, {cellStyles: true});
        const sheets = book.SheetNames.map((name) => {
            const sheet = book.Sheets[name];
            const cells = {};
            for (const ref of Object.keys(sheet)) {
                if (ref[0] === "!") continue;
                const cell = sheet[ref];
                const text = cell.w !== undefined ? cell.w : (cell.v === undefined ? null : String(cell.v));
                cells[ref] = [cell.t, text, cell.l ? cell.l.Target : null];
            }
            return {name, cells};
        });
        line = {file, sheets};
    } catch (error) {
        line = {file, error: String(error && error.message || error)};
    }
    process.stdout.write(JSON.stringify(line) + "\n");
}
