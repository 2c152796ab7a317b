
/* --- links from inside a page: begin --- */
/* A link inside a page's PDF that leads to another page of the document names that page's
   reading view (daverova-burst writes such links). Chromium's PDF viewer opens it in the
   whole window. A viewer that opens it inside the PDF frame instead (pdf.js, as in Firefox)
   would leave a view nested in a view: such a view asks the frame above to take its place,
   and the message is passed up to the top of the site, which opens the view in place of
   itself. The frame's load was one step in the history and the top view replaces it, so
   that Back leads to the page where the link was clicked. Frames from file:// cannot
   reach each other, hence messages. */
(function () {
  "use strict";

  var data = document.body.dataset;
  var MESSAGE = "daverova";
  // A view of the site's pages: the reading view or the contents view of a page.
  var VIEW = /^pg_\d{4,}(\.toc)?\.(html|php)$/;

  // Whether `source` is a frame of this window, whose messages alone are heard.
  function isChildFrame(source) {
    for (var i = 0; i < window.frames.length; i++) {
      if (window.frames[i] === source) return true;
    }
    return false;
  }

  window.addEventListener("message", function (event) {
    var message = event.data;
    if (!message || message[MESSAGE] !== "open" || !VIEW.test(message.view || "")) return;
    if (!isChildFrame(event.source)) return;
    if (window.parent === window) window.location.replace(message.view);
    else window.parent.postMessage({ daverova: "open", view: message.view }, "*");
  });

  // A reading or contents view is a whole window; in a frame of the site it came from a
  // link in a PDF. Outside the site (a page that embeds it) nobody listens.
  var view = (data.page || "") + (data.suffix || "");
  if (window.parent !== window && data.final && !data.target && VIEW.test(view)) {
    window.parent.postMessage({ daverova: "open", view: view }, "*");
  }
})();
