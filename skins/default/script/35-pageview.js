  /* The page's PDF: its frame, or the page drawn by the skin. */

  // A view holds the frame of its page's PDF inside <noscript class="page-pdf">: without this
  // script the browser shows that frame as written. With it, the frame is made here, once its
  // address is known, so that the page's PDF is fetched once: fitted whole on a wide screen,
  // whole with the viewer's toolbar on a narrow one, and not by a frame at all
  // where the browser has no PDF viewer, since the skin draws the page itself there.
  //
  // The drawing is pdf.js's, in the module assets/pageview.js of the built skin
  // (skins/pageview), imported only there, so that a browser with a viewer loads nothing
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

  // The frame written in `holder` (a noscript element), not yet in the document: nothing of it
  // is fetched until it is put in place.
  function frameIn(holder) {
    var parsed = doc.createElement("template");
    parsed.innerHTML = holder.textContent;
    return parsed.content.querySelector("iframe.pdf");
  }

  // The page drawn by pageview.js where the browser shows no PDF, as the promise of its
  // controls (null where it could not be drawn).
  var pageView = null;

  // Draws the page of `frame` in place of `holder`, and says whether it did (else the frame
  // is put in place, with the link to the page's PDF below it).
  function showPageView(frame, holder) {
    var address = frame.getAttribute("src");
    if (!address || !holder.parentNode) return false;
    // The line on Tab after a click into the browser's viewer is not for a page drawn here,
    // where the arrow keys keep turning pages.
    Array.prototype.forEach.call(doc.querySelectorAll(".fallback .keys"), function (line) {
      line.hidden = true;
    });
    var assets = new URL("assets/", doc.baseURI).href;
    var pdf = address.split("#")[0];
    var name = (frame.getAttribute("title") || "").replace(/,\s*PDF$/, "") || "this page";
    var style = doc.createElement("link");
    style.rel = "stylesheet";
    style.href = assets + "pageview.css";
    doc.head.appendChild(style);

    var note = function (text, state, place) {
      var p = doc.createElement("p");
      p.className = "pageview-note";
      p.setAttribute("data-state", state);
      p.appendChild(doc.createTextNode(text + " "));
      var a = doc.createElement("a");
      a.href = pdf;
      a.textContent = "Open " + name + " as a PDF file";
      p.appendChild(a);
      place.parentNode.replaceChild(p, place);
    };
    if (location.protocol === "file:") {
      note("This browser shows no PDF inside a page, and a site opened from files cannot draw the page here.", "file", holder);
      return true;
    }
    // The view's place, there at once; pageview.js fills it.
    var view = doc.createElement("div");
    view.className = "pageview";
    view.setAttribute("data-state", "loading");
    view.tabIndex = 0; // the view scrolls: the keyboard reaches it
    view.setAttribute("role", "region");
    view.setAttribute("aria-label", name);
    view.setAttribute("aria-busy", "true");
    holder.parentNode.replaceChild(view, holder);
    pageView = import(assets + "pageview.js").then(function (module) {
      return module.show({ view: view, pdf: pdf, suffix: data.suffix || ".html", label: name });
    }).catch(function () {
      if (view.parentNode) note("This page could not be drawn here.", "failed", view);
      return null;
    });
    return true;
  }

  // Puts the page's frame of each holder in place, with the address it needs, or the page
  // drawn by the skin.
  function placePageFrames(noViewer, narrow) {
    Array.prototype.forEach.call(doc.querySelectorAll("noscript.page-pdf"), function (holder) {
      var frame = frameIn(holder);
      if (!frame) return;
      // The PDF frames open fitted whole and without the viewer's toolbar, which suits a wide
      // window. On a narrow one the toolbar with its zoom is kept; the frame is as high as the
      // page fitted to its width there (the stylesheet), so that its text can be read and the
      // page is still whole.
      var address = frame.getAttribute("src");
      if (narrow && address && /#toolbar=0/.test(address)) frame.setAttribute("src", address.split("#")[0] + "#navpanes=0&view=Fit");
      if (noViewer && showPageView(frame, holder)) return;
      holder.parentNode.replaceChild(doc.importNode(frame, true), holder);
    });
  }

