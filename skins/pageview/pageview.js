/* The page drawn in the page, for browsers without a PDF viewer of their own (Chrome on
   Android, web views, in-app browsers). The skin's script loads this module only there, and
   only over http(s); it brings pdf.js (pdfjs/, from the pinned pdfjs-dist package, copied in
   at build time) and draws the page's PDF in the place the script made for it:

   - fitted to the width of that place, sharp at the device's pixel ratio, drawn again when
     that width changes;
   - with its text as a layer of transparent text over the picture, so that it can be
     selected, copied and found with the browser's find;
   - with its links as real links: a link to a page of the document (daverova-burst writes
     them as pg_NNNN.html, or BASE/pg_NNNN.html) opens that page's view, in the contents
     view that page's contents view; a web link is a plain link. Other link kinds are left
     out (a PDF's JavaScript, launch actions, files);
   - in print, whole on one sheet, centred, its text kept; the print control and Ctrl+P draw
     it first at print resolution (preparePrint), the browser's menu prints the screen's
     picture.

   The view's data-state tells how far it got: "loading", then "drawn" or "failed" (with a
   link to the PDF). */
import { getDocument, GlobalWorkerOptions, TextLayer } from "./pdfjs/pdf.min.js";

GlobalWorkerOptions.workerSrc = new URL("./pdfjs/pdf.worker.min.js", import.meta.url).href;

// The largest canvas drawn, in device pixels: a bound on memory whatever the page's size.
const MAX_PIXELS = 16 * 1024 * 1024;
// The box the page is printed in, in CSS pixels (96 an inch): 7 by 9.4 inches, which the
// printable part of Letter and of A4 holds with the usual margins and the line above it.
const PRINT_BOX = { width: 7 * 96, height: 9.4 * 96 };
// The resolution the print control draws the page at, in dots an inch.
const PRINT_DPI = 300;
// A link to a page of the document, as daverova-burst writes it.
const PAGE_LINK = /^(?:\.\/)?(pg_\d{4,})\.html$/;
const WEB_LINK = /^(?:https?|mailto):/i;

function element(name, className, parent) {
  const el = document.createElement(name);
  if (className) el.className = className;
  if (parent) parent.append(el);
  return el;
}

// The address a link of the page leads to in the site, or "" for none: a page of the
// document (relative: in the view of the same kind, `suffix`), or a web address.
export function linkTarget(uri, suffix) {
  if (typeof uri !== "string") return "";
  const page = PAGE_LINK.exec(uri);
  if (page) return page[1] + (suffix || ".html");
  return WEB_LINK.test(uri) ? uri : "";
}

// The text of the page that lies inside rect (PDF units, [x1, y1, x2, y2]): a link's name.
function textIn(items, rect) {
  const [x1, y1, x2, y2] = [Math.min(rect[0], rect[2]), Math.min(rect[1], rect[3]),
    Math.max(rect[0], rect[2]), Math.max(rect[1], rect[3])];
  const words = [];
  for (const item of items) {
    if (!item.str || !item.transform) continue;
    const x = item.transform[4] + (item.width || 0) / 2;
    const y = item.transform[5] + (item.height || 0) / 2;
    if (x >= x1 && x <= x2 && y >= y1 && y <= y2) words.push(item.str.trim());
  }
  return words.filter(Boolean).join(" ").slice(0, 200);
}

function fail(view, pdfUrl, label) {
  view.dataset.state = "failed";
  view.removeAttribute("aria-busy");
  view.replaceChildren();
  const note = element("p", "pageview-note", view);
  note.append("This page could not be drawn here. ");
  const a = element("a", "", note);
  a.href = pdfUrl;
  a.textContent = `Open ${label} as a PDF file`;
}

/* Draws the PDF at `pdf` in `view`, the place the skin's script made for it (a div.pageview).
   `suffix` is the suffix of the view (".html", ".toc.html"), `label` the page's name for a
   reader ("Page 3"). Resolves to the view's controls: preparePrint() draws the page for print
   at print resolution; null where the page could not be drawn. */
export async function show({ view, pdf: pdfUrl, suffix, label }) {
  const sheet = element("div", "pageview-sheet", view);
  element("canvas", "", sheet).setAttribute("aria-hidden", "true");
  const textLayer = element("div", "textLayer", sheet);
  const links = element("div", "pageview-links", sheet);

  try {
    const pdf = await getDocument({ url: new URL(pdfUrl, document.baseURI).href, isEvalSupported: false,
      enableXfa: false }).promise;
    const page = await pdf.getPage(1);
    const [text, annotations] = await Promise.all([page.getTextContent(), page.getAnnotations()]);
    const base = page.getViewport({ scale: 1 });

    // Links, placed in percent of the page, so that they follow any width.
    for (const annotation of annotations) {
      if (annotation.subtype !== "Link" || !annotation.rect) continue;
      const href = linkTarget(annotation.unsafeUrl ?? annotation.url, suffix);
      if (!href) continue;
      const [x1, y1] = base.convertToViewportPoint(annotation.rect[0], annotation.rect[1]);
      const [x2, y2] = base.convertToViewportPoint(annotation.rect[2], annotation.rect[3]);
      const a = element("a", "", links);
      a.href = href;
      const name = textIn(text.items, annotation.rect);
      const target = PAGE_LINK.exec(annotation.unsafeUrl ?? annotation.url);
      a.setAttribute("aria-label", name || (target ? `Page ${parseInt(target[1].slice(3), 10)}` : href));
      a.style.left = `${(Math.min(x1, x2) / base.width) * 100}%`;
      a.style.top = `${(Math.min(y1, y2) / base.height) * 100}%`;
      a.style.width = `${(Math.abs(x2 - x1) / base.width) * 100}%`;
      a.style.height = `${(Math.abs(y2 - y1) / base.height) * 100}%`;
    }

    let drawn = 0;
    let drawing = null;
    let layer = null;
    const draw = async () => {
      const width = Math.floor(view.clientWidth);
      if (!width || width === drawn) return;
      drawn = width;
      const scale = width / base.width;
      const viewport = page.getViewport({ scale });
      let ratio = window.devicePixelRatio || 1;
      ratio = Math.min(ratio, Math.sqrt(MAX_PIXELS / (viewport.width * viewport.height)));
      sheet.style.width = `${viewport.width}px`;
      sheet.style.height = `${viewport.height}px`;
      sheet.style.setProperty("--scale-factor", String(scale));
      // In print the sheet keeps its layout (the text layer stays on the picture) and is
      // zoomed to the print box.
      sheet.style.setProperty("--print-zoom", String(Math.min(PRINT_BOX.width / viewport.width,
        PRINT_BOX.height / viewport.height)));
      if (drawing) drawing.cancel();
      // Drawn off screen and shown whole: no flash of a cleared canvas on a redraw.
      const next = document.createElement("canvas");
      next.width = Math.floor(viewport.width * ratio);
      next.height = Math.floor(viewport.height * ratio);
      next.setAttribute("aria-hidden", "true");
      drawing = page.render({ canvas: next, canvasContext: next.getContext("2d"), viewport,
        transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : null });
      try {
        await drawing.promise;
      } catch (e) {
        if (e && e.name === "RenderingCancelledException") return;
        throw e;
      }
      sheet.querySelector("canvas:not(.pageview-print)").replaceWith(next);
      if (!layer) {
        layer = new TextLayer({ textContentSource: text, container: textLayer, viewport });
        await layer.render();
      } else {
        layer.update({ viewport });
      }
      view.dataset.state = "drawn";
      view.removeAttribute("aria-busy");
    };
    await draw();
    if (window.ResizeObserver) {
      new ResizeObserver(() => {
        draw().catch(() => fail(view, pdfUrl, label));
      }).observe(view);
    }

    // The page at print resolution, for the print control and Ctrl+P: drawn into a canvas that
    // only print shows, in place of the screen's, until the print is over.
    let printing = null;
    const preparePrint = () => {
      if (printing) return printing;
      const width = base.width * Math.min(PRINT_BOX.width / base.width, PRINT_BOX.height / base.height);
      let scale = ((width / 96) * PRINT_DPI) / base.width;
      scale = Math.min(scale, Math.sqrt(MAX_PIXELS / (base.width * base.height)));
      const viewport = page.getViewport({ scale });
      const canvas = document.createElement("canvas");
      canvas.className = "pageview-print";
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      canvas.setAttribute("aria-hidden", "true");
      printing = page.render({ canvas, canvasContext: canvas.getContext("2d"), viewport }).promise.then(() => {
        sheet.append(canvas);
        sheet.classList.add("print-ready");
      });
      return printing;
    };
    window.addEventListener("afterprint", () => {
      if (!printing) return;
      printing.then(() => {
        sheet.classList.remove("print-ready");
        sheet.querySelector(".pageview-print")?.remove();
      }, () => {});
      printing = null;
    });
    return { preparePrint };
  } catch (e) {
    console.warn("The page could not be drawn:", e);
    fail(view, pdfUrl, label);
  }
  return null;
}
