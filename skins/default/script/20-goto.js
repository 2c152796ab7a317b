  /* Go to page. */

  var form = doc.querySelector("form.goto");
  if (form && last >= 1 && page >= 0) {
    var field = form.querySelector("input:not([type=hidden])");
    var status = form.querySelector(".goto-status");
    var refuse = function (text) {
      field.setCustomValidity(text);
      field.setAttribute("aria-invalid", "true");
      if (status) status.textContent = text;
      field.reportValidity();
    };
    field.addEventListener("input", function () {
      field.setCustomValidity("");
      field.removeAttribute("aria-invalid");
      if (status) status.textContent = "";
    });
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      var n = pageFor(field.value);
      if (!(n >= 1 && n <= last)) {
        refuse((field.value.trim() ? "There is no page " + field.value.trim() + ". " : "") +
          "Type a page number from 1 to " + count(last) + ".");
        return;
      }
      if (n !== page) openPage(n);
    });
    // Labels are texts ("xii", "A-3", "10.8"), so the field takes any text.
    field.removeAttribute("pattern");
    form.noValidate = true; // the script checks the number itself
    form.hidden = false;
  }

