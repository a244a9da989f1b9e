// What the workbench's two pages share: the language, the texts in it, and the making of elements.
// Each page loads this script before its own; it defines one global, TarnwickPage.
"use strict";

const TarnwickPage = Object.freeze({
  // The language kept from the last visit; else Chinese when the browser asks for it first, else English.
  chooseLanguage() {
    const kept = localStorage.getItem("tarnwick.lang");
    if (kept === "zh-CN" || kept === "en-US") return kept;
    const wanted = (navigator.languages && navigator.languages[0]) || navigator.language || "zh-CN";
    return wanted.toLowerCase().startsWith("zh") ? "zh-CN" : "en-US";
  },

  // The page's t(key, ...args): the text of key in the language lang() names (English where it lacks
  // one, the key where neither has it), with {0}, {1}, ... replaced by the arguments.
  translator(texts, lang) {
    return (key, ...args) => {
      const table = texts[lang()];
      const text = (table && table[key]) || texts["en-US"][key] || key;
      return text.replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)]));
    };
  },

  $(id) {
    return document.getElementById(id);
  },

  // A new element; text goes in as text, never as markup.
  el(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }
});
