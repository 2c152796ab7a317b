  /* Colours. */

  // The site's colours (daverova's -color1 and -color2) come as data-color1 and data-color2
  // of <html>, since a host may refuse styles written into the page (Content-Security-Policy);
  // the stylesheet uses them as --color1 and --color2. A value that is no colour is left out.
  var root = doc.documentElement;
  ["color1", "color2"].forEach(function (name) {
    var value = (root.dataset[name] || "").trim();
    if (!value || !window.CSS || !CSS.supports("color", value)) return;
    root.style.setProperty("--" + name, value);
  });

  /* The whole PDF at this page, and the page's PDF on a narrow screen. */

  if (known) {
    Array.prototype.forEach.call(doc.querySelectorAll("a.whole[href]"), function (a) {
      var whole = a.getAttribute("href");
      if (whole) a.setAttribute("href", whole.split("#")[0] + "#page=" + page);
    });
  }
  // A browser without a PDF viewer (navigator.pdfViewerEnabled false: Chrome on Android,
  // Android's web views, in-app browsers) leaves the frames empty or offers a download: there
  // the skin draws the page itself.
  var noPdfViewer = pdfViewerMissing();
  placePageFrames(noPdfViewer, !!(window.matchMedia && window.matchMedia("(max-width: 44rem)").matches));

  /* Focus on the contents. */

  function focusContents() {
    if (contents) {
      contents.focus();
      return;
    }
    var frame = doc.querySelector("iframe[data-contents]");
    if (frame) {
      // The frame's own script then focuses its mark, see below. The frame may hold the focus
      // already in this page while its document has lost it (a document loaded since), so the
      // focus is taken away first, and its window is focused as well. Until the frame says
      // its script has run ("contents-ready"), nothing there hears the call: it is made again
      // then.
      if (!contentsReady) contentsWanted = true;
      if (doc.activeElement === frame) frame.blur();
      frame.focus();
      try {
        frame.contentWindow.focus();
        frame.contentWindow.postMessage({ daverova: "contents" }, "*");
      } catch (e) { /* no document yet */ }
      return;
    }
    if (data.contents) {
      go(data.contents + "#contents");
      return;
    }
    if (window.parent !== window) window.parent.postMessage({ daverova: "contents" }, "*");
  }
  var contentsReady = false; // the contents frame's script has run
  var contentsWanted = false; // C came before that
  var focusMark = null;
  if (contents) {
    // Focused as a frame from outside (C in the page around it, or on arrival after a
    // bookmark chosen with the keyboard): the focus goes on to the mark.
    var pointing = false; // a click into the frame is no call for the mark
    var point = function () {
      pointing = true;
      setTimeout(function () { pointing = false; }, 0);
    };
    doc.addEventListener("pointerdown", point, true);
    doc.addEventListener("mousedown", point, true);
    focusMark = function () {
      if (pointing) return;
      if (!doc.activeElement || doc.activeElement === body || doc.activeElement === doc.documentElement) contents.focus();
    };
    window.addEventListener("focus", focusMark);
    if (doc.hasFocus()) focusMark();
    // The page around may be waiting to hand the focus on (page.toc.html#contents).
    if (window.parent !== window) window.parent.postMessage({ daverova: "contents-ready" }, "*");
  }
  // Arriving at page.toc.html#contents (C in the reading view, a bookmark chosen with the
  // keyboard): the focus goes to the contents once their frame has loaded.
  var contentsFrame = doc.querySelector("iframe[data-contents]");
  var focusOnArrival = location.hash === "#contents" && !!contentsFrame;
  if (focusOnArrival) focusContents();

  /* Back from the page to the bar. */

  // A click into the page gives the focus to the browser's PDF viewer, which keeps every key
  // but Tab. Tab out of the page then brings the focus to the bar's page buttons, where the
  // arrow keys turn the page again, rather than to the links below the page (the line below
  // the page says so).
  var pdfFrame = doc.querySelector("iframe.pdf");
  var barOfView = doc.querySelector("iframe.bar");
  var inPage = false;
  if (pdfFrame && barOfView) {
    window.addEventListener("blur", function () {
      setTimeout(function () { inPage = doc.activeElement === pdfFrame; }, 0);
    });
    doc.addEventListener("focusin", function (event) {
      var fromPage = inPage;
      inPage = false;
      var below = event.target && event.target.closest && event.target.closest(".fallback");
      if (!fromPage || !below) return;
      barOfView.focus();
      if (barOfView.contentWindow) barOfView.contentWindow.postMessage({ daverova: "buttons" }, "*");
    });
  }
  /* Print. */

  // A print of the view would be the screen's picture of the browser's PDF viewer. The print
  // control ("Print this page") and Ctrl+P (Cmd+P) print the frame that holds the page's PDF
  // instead, which the viewer prints as the page itself, whole and sharp. Where the skin draws
  // the page, they draw it at print resolution first and print the view (the stylesheet leaves
  // the page alone on the sheet). Where the page cannot reach into the frame (file://), the
  // control opens the page's PDF in a new tab, and Ctrl+P is the browser's print, whose
  // stylesheet says where the best print is.
  function printPage() {
    if (pageView) {
      var print = function () {
        root.classList.add("print-page");
        window.print();
      };
      pageView.then(function (view) {
        return view && view.preparePrint();
      }).then(print, print);
      return true;
    }
    if (!pdfFrame) return false;
    try {
      var win = pdfFrame.contentWindow;
      if (!win || !win.location.href) return false;
      win.focus();
      win.print();
      return true;
    } catch (e) {
      return false; // a frame of another origin
    }
  }
  window.addEventListener("afterprint", function () {
    root.classList.remove("print-page");
  });
  // The browser's own print (its menu) draws the viewer at the size it has on the screen, cut
  // by the sheet: the frame keeps that size in print and is scaled down to fit the sheet
  // (8 by 10.5 inches, whatever the paper), centred.
  if (pdfFrame) {
    window.addEventListener("beforeprint", function () {
      var box = pdfFrame.getBoundingClientRect();
      if (!(box.width > 0 && box.height > 0)) return;
      var scale = Math.min(1, 768 / box.width, 1000 / box.height);
      pdfFrame.style.setProperty("--screen-width", box.width + "px");
      pdfFrame.style.setProperty("--screen-height", box.height + "px");
      pdfFrame.style.setProperty("--print-scale", String(scale));
      root.classList.add("print-fit");
    });
    window.addEventListener("afterprint", function () {
      root.classList.remove("print-fit");
    });
  }
  if (pdfFrame || pageView) {
    Array.prototype.forEach.call(doc.querySelectorAll("a.print"), function (a) {
      a.addEventListener("click", function (event) {
        if (printPage()) event.preventDefault();
      });
    });
  }
  doc.addEventListener("keydown", function (event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || (event.key !== "p" && event.key !== "P")) return;
    if (pdfFrame || pageView) {
      if (printPage()) event.preventDefault();
    } else if (window.parent !== window && data.target === "_top") {
      // A bar: the view around it prints (a print of the bar alone would be of no use).
      event.preventDefault();
      window.parent.postMessage({ daverova: "print" }, "*");
    }
  });

  // In a bar: the first page button that leads on (Next, else the first one).
  function focusButtons() {
    var buttons = doc.querySelectorAll("header nav a[href]");
    var next = doc.querySelector('header nav a[rel~="next"]');
    var to = next && next.getClientRects().length ? next : buttons[0];
    if (!to) return;
    window.focus();
    to.focus();
  }

  function related(event) {
    var frames = doc.querySelectorAll("iframe");
    for (var i = 0; i < frames.length; i++) {
      if (frames[i].contentWindow === event.source) return true;
    }
    return event.source === window.parent && window.parent !== window;
  }
  window.addEventListener("message", function (event) {
    var msg = event.data;
    if (!msg || typeof msg !== "object" || !related(event)) return;
    if (msg.daverova === "contents-ready") {
      if (contentsFrame && contentsFrame.contentWindow === event.source) {
        contentsReady = true;
        if (focusOnArrival || contentsWanted) {
          focusOnArrival = false;
          contentsWanted = false;
          focusContents();
        }
      }
    } else if (msg.daverova === "contents") {
      if (event.source === window.parent) {
        if (focusMark) focusMark();
      } else {
        focusContents();
      }
    } else if (msg.daverova === "print" && event.source !== window.parent) {
      if (!printPage()) window.print();
    } else if (msg.daverova === "buttons" && event.source === window.parent) {
      focusButtons();
    } else if (msg.daverova === "height" && event.source !== window.parent) {
      var frames = doc.querySelectorAll("iframe.bar");
      for (var i = 0; i < frames.length; i++) {
        if (frames[i].contentWindow === event.source && msg.height > 0 && msg.height < 1000) {
          frames[i].style.height = msg.height + "px";
        }
      }
    } else if (msg.daverova === "page" && contents && event.source !== window.parent) {
      var m = pageNumber(msg.page);
      if (m === m) contents.mark(m);
    }
  });
  // A page shown in a pane tells the page around it which page it is (the contents twin
  // marks its bookmark).
  if (window.parent !== window && page >= 1) {
    window.parent.postMessage({ daverova: "page", page: data.page }, "*");
  }

  /* Bar height. */

  // A title bar is a frame of a fixed height, which its page sets for the bar without this
  // script. The bar says how high it needs to be, for the window's width and the user's font
  // size, and its page sets that height.
  var header = data.target === "_top" && window.parent !== window ? doc.querySelector("header") : null;
  if (header) {
    var told = 0;
    var tell = function () {
      var min = header.style.minHeight;
      header.style.minHeight = "0";
      var height = Math.ceil(header.getBoundingClientRect().height);
      header.style.minHeight = min;
      if (height && height !== told) {
        told = height;
        window.parent.postMessage({ daverova: "height", height: height }, "*");
      }
    };
    tell();
    window.addEventListener("resize", tell);
    window.addEventListener("load", tell);
    // What the bar holds may change (the link by position of go-to): it says its height again.
    if (window.ResizeObserver) new ResizeObserver(tell).observe(header);
  }

  /* Keys. */

  function destination(key) {
    if (page === page) {
      if (key === "ArrowRight") return page === 0 || page < last ? page + 1 : null;
      if (key === "ArrowLeft") return page > 1 ? page - 1 : null;
      if (key === "Home") return page !== 1 ? 1 : null;
      if (key === "End") return known && page !== last ? last : null;
      return null;
    }
    // A page without a page number (the title card) follows its visible rel links.
    var rel = key === "ArrowRight" ? "next" : key === "ArrowLeft" ? "prev" : "";
    var link = rel && doc.querySelector('a[rel~="' + rel + '"]');
    return link && link.getClientRects().length ? link : null;
  }

  doc.addEventListener("keydown", function (event) {
    if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    var target = event.target;
    if (target && (target.isContentEditable || /^(INPUT|SELECT|TEXTAREA)$/.test(target.tagName))) return;
    if ((event.key === "c" || event.key === "C") && !event.shiftKey) {
      event.preventDefault();
      focusContents();
      return;
    }
    if (event.shiftKey) return;
    var dest = destination(event.key);
    if (dest === null || dest === undefined) return;
    event.preventDefault();
    if (typeof dest === "number") openPage(dest);
    else dest.click();
  });

  if (toc && window.performance && performance.mark) performance.mark("daverova-contents-ready");
})();
