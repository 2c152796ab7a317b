/* --- page drawn in the page: begin --- */
/* A browser without a PDF viewer of its own (Chrome on Android, web views, in-app browsers:
   navigator.pdfViewerEnabled is false there) leaves the page's PDF frame empty or offers a
   download. There the skin draws the page itself with pdf.js: the module
   templates/assets/pageview.mjs is imported only then, so that a browser with a viewer
   loads nothing more. From file:// browsers refuse module scripts and file requests: the
   view says so in place of the frame and links the PDF. */
(function () {
  "use strict";

  var doc = document;
  var frame = doc.querySelector("iframe.pdf");
  if (!frame || !frame.getAttribute("src")) return;
  var viewer = navigator.pdfViewerEnabled;
  if (viewer === undefined) {
    // Browsers from before the property: a viewer shows up as a MIME type.
    var types = navigator.mimeTypes;
    viewer = !!(types && types.namedItem && types.namedItem("application/pdf"));
  }
  if (viewer) return;

  // The skin's static files, beside the templates of the site (templates/assets/).
  var assets = new URL("templates/assets/", doc.baseURI).href;
  var pdf = frame.getAttribute("src").split("#")[0];
  var name = (frame.getAttribute("title") || "").replace(/,\s*PDF$/, "") || "this page";
  var style = doc.createElement("link");
  style.rel = "stylesheet";
  style.href = assets + "pageview.css";
  doc.head.appendChild(style);

  function note(text) {
    var p = doc.createElement("p");
    p.className = "pageview-note";
    p.setAttribute("data-state", "file");
    p.appendChild(doc.createTextNode(text + " "));
    var a = doc.createElement("a");
    a.href = pdf;
    a.textContent = "Open " + name + " as a PDF file";
    p.appendChild(a);
    frame.parentNode.replaceChild(p, frame);
  }

  if (location.protocol === "file:") {
    note("This browser shows no PDF inside a page, and a site opened from files cannot draw the page here.");
    return;
  }
  import(assets + "pageview.mjs").then(function (view) {
    return view.show({ frame: frame, suffix: doc.body.getAttribute("data-suffix") || ".html", label: name });
  }).catch(function () {
    if (frame.parentNode) note("This page could not be drawn here.");
  });
})();
/* --- page drawn in the page: end --- */
