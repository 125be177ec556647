// Tells the test what happened on the page, one line per event, through the server that
// serves it ("ready <page>", "click <id>", "change <id> <value>", "input <id> <value>").
(function () {
  const page = location.pathname.replace(/^\//, "");
  function report(line) {
    fetch("/report", { method: "POST", body: line, keepalive: true }).catch(() => {});
  }
  function id(element) { return element.id || element.name || element.tagName.toLowerCase(); }
  function value(element) {
    if (element.type === "checkbox" || element.type === "radio")
      return element.checked ? "on" : "off";
    return element.value;
  }
  document.addEventListener("click", (event) => {
    const target = event.target.closest("button, a, [role]");
    if (!target)
      return;
    // ARIA toggles keep their own state.
    if (target.getAttribute("role") === "switch") {
      const on = target.getAttribute("aria-checked") !== "true";
      target.setAttribute("aria-checked", String(on));
      report("change " + id(target) + " " + (on ? "on" : "off"));
    } else if (target.hasAttribute("aria-pressed")) {
      const on = target.getAttribute("aria-pressed") !== "true";
      target.setAttribute("aria-pressed", String(on));
      report("change " + id(target) + " " + (on ? "on" : "off"));
    }
    report("click " + id(target));
  });
  document.addEventListener("change", (event) => report("change " + id(event.target) + " " + value(event.target)));
  document.addEventListener("input", (event) => report("input " + id(event.target) + " " + value(event.target)));
  window.addEventListener("scroll", () => report("scroll " + Math.round(window.scrollY)), { passive: true });
  window.addEventListener("load", () => report("ready " + page));
})();
