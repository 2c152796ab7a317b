  /* The page drawn by the skin, where the browser shows no PDF. */

  // Draws the page of the PDF frame `frame` (an iframe.pdf) in its place, for a browser
  // that shows no PDF in a frame (see the hook in "The whole PDF at this page" below), and
  // says whether it did. Where it does not, the frame stays, with the link to the page's PDF
  // below it.
  //
  // The drawing is pdf.js's, in the module assets/pageview.js of the built skin
  // (skins/pageview), imported only here, so that a browser with a viewer loads nothing
  // more. From file:// browsers refuse module scripts and file requests: the view says so in
  // place of the frame and links the PDF.
  // Whether the browser has no PDF viewer to fill the frames: navigator.pdfViewerEnabled says
  // so; a browser from before it (Chrome 93, Firefox 98, Safari 16.3 and older) has one where
  // it lists the PDF type in navigator.mimeTypes.
  function pdfViewerMissing() {
    var nav = window.navigator;
    if (typeof nav.pdfViewerEnabled === "boolean") return !nav.pdfViewerEnabled;
    var types = nav.mimeTypes;
    return !(types && types.namedItem && types.namedItem("application/pdf"));
  }

  function showPageView(frame) {
    var address = frame.getAttribute("src");
    if (!address || !frame.parentNode) return false;
    var assets = new URL("assets/", doc.baseURI).href;
    var pdf = address.split("#")[0];
    var name = (frame.getAttribute("title") || "").replace(/,\s*PDF$/, "") || "this page";
    var style = doc.createElement("link");
    style.rel = "stylesheet";
    style.href = assets + "pageview.css";
    doc.head.appendChild(style);

    var note = function (text, state) {
      var p = doc.createElement("p");
      p.className = "pageview-note";
      p.setAttribute("data-state", state);
      p.appendChild(doc.createTextNode(text + " "));
      var a = doc.createElement("a");
      a.href = pdf;
      a.textContent = "Open " + name + " as a PDF file";
      p.appendChild(a);
      frame.parentNode.replaceChild(p, frame);
    };
    if (location.protocol === "file:") {
      note("This browser shows no PDF inside a page, and a site opened from files cannot draw the page here.", "file");
      return true;
    }
    import(assets + "pageview.js").then(function (view) {
      return view.show({ frame: frame, suffix: data.suffix || ".html", label: name });
    }).catch(function () {
      if (frame.parentNode) note("This page could not be drawn here.", "failed");
    });
    return true;
  }

