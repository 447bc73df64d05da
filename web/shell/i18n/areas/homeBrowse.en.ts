// English texts of this area; merged into the language table by ../en.ts.
export default {};
