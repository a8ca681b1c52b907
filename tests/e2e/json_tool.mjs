// JSON work for the end-to-end scripts, which have no JSON reader of their own.
//
//   node json_tool.mjs prompt                      the built-in default system prompt
//   node json_tool.mjs get FILE EXPR               EXPR evaluated with v = the file's JSON and
//                                                  prompt = the default system prompt
//   node json_tool.mjs request FILE N EXPR         EXPR with r = line N of a request log (1-based;
//                                                  0 and below count back from the last line)
//                                                  and b = that request's body parsed
//   node json_tool.mjs chat-body MODEL PROMPT_FILE TEXT_FILE
//   node json_tool.mjs messages-body MODEL PROMPT_FILE TEXT_FILE
//                                                  the exact body a provider must receive
//   node json_tool.mjs chars FILE                  the number of Unicode scalar values in a file
//
// EXPR results are printed as they are when they are strings, as JSON otherwise.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

// The prompt is read from the front end's own source, so a change there cannot leave the
// expectation behind. The file is plain data: its exports are evaluated without a compiler.
function defaultPrompt() {
  const source = readFileSync(join(here, "../../ui/src/prompts.ts"), "utf8");
  const program = source.replace(/^export const /gm, "const ") + "\nreturn DEFAULT_SYSTEM_PROMPT;";
  return new Function(program)();
}

function print(value) {
  process.stdout.write(typeof value === "string" ? value : JSON.stringify(value));
}

function evaluate(expression, bindings) {
  return new Function(...Object.keys(bindings), `return (${expression});`)(...Object.values(bindings));
}

function trimmed(text) {
  return text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

const [command, ...args] = process.argv.slice(2);
switch (command) {
  case "prompt":
    print(defaultPrompt());
    break;
  case "get": {
    const [file, expression] = args;
    print(evaluate(expression, { v: JSON.parse(readFileSync(file, "utf8")), prompt: defaultPrompt() }));
    break;
  }
  case "request": {
    const [file, n, expression] = args;
    const lines = readFileSync(file, "utf8").split("\n").filter((line) => line !== "");
    const index = Number(n) > 0 ? Number(n) - 1 : lines.length - 1 + Number(n);
    const r = JSON.parse(lines[index]);
    let b = null;
    try {
      b = JSON.parse(r.body);
    } catch {
      // A body that is not JSON stays null; r.body still has it.
    }
    print(evaluate(expression, { r, b }));
    break;
  }
  // Members in ascending byte order of their names, written compactly: the form the provider
  // client promises, so the comparison is of bytes, not of meaning.
  case "chat-body": {
    const [model, promptFile, textFile] = args;
    const system = trimmed(readFileSync(promptFile, "utf8"));
    const text = readFileSync(textFile, "utf8");
    print(JSON.stringify({
      messages: [{ content: system, role: "system" }, { content: text, role: "user" }],
      model: trimmed(model),
    }));
    break;
  }
  case "messages-body": {
    const [model, promptFile, textFile] = args;
    const system = trimmed(readFileSync(promptFile, "utf8"));
    const text = readFileSync(textFile, "utf8");
    print(JSON.stringify({
      max_tokens: 8192,
      messages: [{ content: text, role: "user" }],
      model: trimmed(model),
      system,
    }));
    break;
  }
  case "chars":
    print(String([...readFileSync(args[0], "utf8")].length));
    break;
  default:
    process.stderr.write(`unknown command: ${command}\n`);
    process.exit(2);
}
