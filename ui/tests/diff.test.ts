import { describe, expect, test } from "vitest";
import { diffTexts, MAX_EDITS, tokenize, type DiffPart } from "../src/diff";

// A compact form of the parts: "=same", "-removed", "+added".
const show = (parts: DiffPart[]) =>
  parts.map((part) => ({ same: "=", removed: "-", added: "+" })[part.kind] + part.text);

describe("diff", () => {
  test.each([
    ["Latin words", "the quick brown fox", "the slow brown fox", ["=the ", "-quick", "+slow", "= brown fox"]],
    ["a word, not its letters", "colour", "color", ["-colour", "+color"]],
    ["words added at the end", "Hello", "Hello, world!", ["=Hello", "+, world!"]],
    ["CJK by character", "我们今天去公园", "我们明天去公园", ["=我们", "-今", "+明", "=天去公园"]],
    ["Japanese kana by character", "ありがとう", "ありがとうございます", ["=ありがとう", "+ございます"]],
    ["mixed scripts", "用Python写代码", "用Rust写程序", ["=用", "-Python", "+Rust", "=写", "-代码", "+程序"]],
    ["a Latin word next to CJK stays whole", "使用abc", "使用abd", ["=使用", "-abc", "+abd"]],
    ["white space counts", "a  b", "a b", ["=a", "-  ", "+ ", "=b"]],
    ["empty before", "", "新的文字", ["+新的文字"]],
    ["empty after", "old text", "", ["-old text"]],
    ["both empty", "", "", []],
    ["the same", "不变 the same", "不变 the same", ["=不变 the same"]],
    ["emoji and punctuation", "好😀。", "好🙂！", ["=好", "-😀。", "+🙂！"]],
  ])("%s", (_name, before, after, expected) => {
    const parts = diffTexts(before, after);
    expect(show(parts)).toEqual(expected);
    // Whatever the marking, each side reads back exactly.
    expect(parts.filter((p) => p.kind !== "added").map((p) => p.text).join("")).toBe(before);
    expect(parts.filter((p) => p.kind !== "removed").map((p) => p.text).join("")).toBe(after);
  });

  test("finds a shortest script where a greedy match would not", () => {
    // Tokens a b c a b b a → c b a b a c (the example of Myers' paper): five edits at least.
    const parts = diffTexts("a b c a b b a", "c b a b a c").filter((p) => p.kind !== "same");
    const edits = parts.flatMap((p) => tokenize(p.text).filter((t) => t !== " "));
    expect(edits.length).toBeLessThanOrEqual(5);
  });

  test("tokens join back to the text", () => {
    const text = "混合 text，with 标点 and\nnew lines\t😀 42.5%";
    expect(tokenize(text).join("")).toBe(text);
  });

  test("texts too different are marked whole, keeping the common ends", () => {
    const before = "开头" + "甲".repeat(MAX_EDITS + 1) + "结尾";
    const after = "开头" + "乙".repeat(MAX_EDITS + 1) + "结尾";
    expect(show(diffTexts(before, after))).toEqual([
      "=开头",
      "-" + "甲".repeat(MAX_EDITS + 1),
      "+" + "乙".repeat(MAX_EDITS + 1),
      "=结尾",
    ]);
  });
});
