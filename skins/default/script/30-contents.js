  /* Table of contents. */

  var toc = doc.querySelector("div.toc");
  var contents = null;
  if (toc) contents = enhanceContents(toc);

  function enhanceContents(root) {
    var links = Array.prototype.slice.call(root.querySelectorAll("a[href]"));
    var pages = links.map(function (a) {
      var m = /(?:^|\/)pg_(-?\d+)\.[^\/]*$/.exec(a.getAttribute("href").split("#")[0]);
      return m ? parseInt(m[1], 10) : NaN;
    });
    var untilFound = "onbeforematch" in doc.body;
    var toggles = [];

    function setOpen(button, list, isOpen) {
      button.setAttribute("aria-expanded", isOpen ? "true" : "false");
      if (isOpen) list.removeAttribute("hidden");
      else list.setAttribute("hidden", untilFound ? "until-found" : "");
    }

    // A bookmark with deeper ones below it is a <div class="li-N"> followed by their <ul>.
    Array.prototype.forEach.call(root.querySelectorAll("div[class^='li-']"), function (div, i) {
      var list = div.nextElementSibling;
      var link = div.querySelector("a");
      if (!list || list.tagName !== "UL" || !link) return;
      list.id = list.id || "toc-branch-" + i;
      var button = doc.createElement("button");
      button.type = "button";
      button.className = "fold";
      button.setAttribute("aria-controls", list.id);
      button.setAttribute("aria-label", "Sections of " + link.textContent);
      button.addEventListener("click", function () {
        setOpen(button, list, button.getAttribute("aria-expanded") !== "true");
      });
      // Find in page opens a folded branch that holds what was searched for.
      list.addEventListener("beforematch", function () {
        button.setAttribute("aria-expanded", "true");
      });
      div.classList.add("branch");
      div.insertBefore(button, div.firstChild);
      toggles.push({ button: button, list: list });
      setOpen(button, list, false);
    });
    root.classList.add("folding");

    var current = null;

    // The bookmark followed last, so that it is the one marked when its page arrives, also
    // where several bookmarks share that page. In the contents view the page arrives as a new
    // document, so the choice is kept in the session for the next load of this list.
    var followed = -1;
    var followedKey = MESSAGE + ".followed:" + location.pathname;
    try {
      followed = parseInt(sessionStorage.getItem(followedKey), 10);
      sessionStorage.removeItem(followedKey);
    } catch (e) { /* no storage: the last bookmark of the page is marked */ }
    if (!(followed >= 0 && followed < links.length)) followed = -1;

    // Marks the bookmark of page n: the one followed to it, else the last of those at the
    // greatest page not after n.
    function mark(n) {
      var best = -1;
      for (var i = 0; i < links.length; i++) {
        if (pages[i] <= n && (best < 0 || pages[i] >= pages[best])) best = i;
      }
      if (followed >= 0 && pages[followed] === n) best = followed;
      followed = -1;
      if (current) current.removeAttribute("aria-current");
      current = best >= 0 ? links[best] : null;
      if (!current) return null;
      current.setAttribute("aria-current", "page");
      // Open its branch: every list it stands in, and the list just below it.
      for (var el = current.parentNode; el && el !== root; el = el.parentNode) {
        if (el.tagName === "UL") openList(el);
      }
      var below = current.parentNode.nextElementSibling;
      if (below && below.tagName === "UL") openList(below);
      return current;
    }
    function openList(list) {
      for (var i = 0; i < toggles.length; i++) {
        if (toggles[i].list === list) setOpen(toggles[i].button, list, true);
      }
    }

    // The element that scrolls the list: its nearest scrolling ancestor, else the page.
    function scroller() {
      for (var el = root.parentNode; el && el !== body && el.nodeType === 1; el = el.parentNode) {
        var overflow = getComputedStyle(el).overflowY;
        if ((overflow === "auto" || overflow === "scroll") && el.scrollHeight > el.clientHeight) return el;
      }
      return doc.scrollingElement || doc.documentElement;
    }
    function box(el, pane) {
      var r = el.getBoundingClientRect();
      var top = pane === doc.scrollingElement ? 0 : pane.getBoundingClientRect().top;
      return { top: r.top - top, bottom: r.bottom - top, height: r.height };
    }
    function inView(el, pane) {
      var b = box(el, pane);
      return b.top >= 0 && b.bottom <= pane.clientHeight;
    }
    // Scrolls so that the mark is in view: where the list stood on the page before, when the
    // mark is in view there, else with the mark in the middle.
    var memoryKey = MESSAGE + ".contents-scroll:" + location.pathname;
    function reveal(el, restore) {
      if (!el) return;
      var pane = scroller();
      if (restore) {
        var saved = NaN;
        try { saved = parseFloat(sessionStorage.getItem(memoryKey)); } catch (e) { /* no storage */ }
        if (saved >= 0) {
          pane.scrollTop = saved;
          if (inView(el, pane)) return;
        }
      }
      if (restore || !inView(el, pane)) {
        var b = box(el, pane);
        pane.scrollTop += b.top - (pane.clientHeight - b.height) / 2;
      }
    }
    window.addEventListener("pagehide", function () {
      try { sessionStorage.setItem(memoryKey, String(scroller().scrollTop)); } catch (e) { /* no storage */ }
    });

    // The page: toc.html#pg_0010 in the contents view, a page name in a message from the
    // preview pane in the contents twin.
    function fromHash() {
      var hash = location.hash.slice(1);
      try {
        hash = decodeURIComponent(hash);
      } catch (e) {
        // A damaged escape (toc.html#% or #%E0%A4%A) names no page; it must not stop the script.
      }
      return pageNumber(hash);
    }
    var n = fromHash();
    if (n === n) reveal(mark(n), true);
    window.addEventListener("hashchange", function () {
      var m = fromHash();
      if (m === m) reveal(mark(m), false);
    });

    // A bookmark chosen with the keyboard keeps the focus in the contents on the next page.
    root.addEventListener("click", function (event) {
      var a = event.target.closest ? event.target.closest("a[href]") : null;
      if (!a) return;
      var plain = event.button === 0 && !event.ctrlKey && !event.shiftKey && !event.metaKey && !event.altKey;
      if (plain && links.indexOf(a) >= 0) {
        followed = links.indexOf(a);
        try { sessionStorage.setItem(followedKey, String(followed)); } catch (e) { /* no storage */ }
      }
      if (event.detail === 0 && a.target === "_top" && /\.toc\.html$/.test(a.getAttribute("href"))) {
        a.setAttribute("href", a.getAttribute("href") + "#contents");
      }
      // In the contents twin a preview replaces the one before it in the history, so that
      // one Back leaves the view however many pages were previewed.
      var pane = plain && a.target && a.target !== "_top" ? doc.querySelector('iframe[name="' + a.target + '"]') : null;
      if (pane && pane.contentWindow && !event.defaultPrevented) {
        event.preventDefault();
        pane.contentWindow.location.replace(a.href);
      }
    });

    return {
      mark: function (m) { reveal(mark(m), false); },
      focus: function () {
        var target = current || root.querySelector("a[href]");
        if (target) {
          if (!inView(target, scroller())) reveal(target, false);
          target.focus({ preventScroll: true });
        }
      },
    };
  }

