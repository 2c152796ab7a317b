  /* The page drawn by the skin, where the browser shows no PDF. */

  // Draws the page of the PDF frame `frame` (an iframe.pdf) in its place, for a browser
  // that shows no PDF in a frame (see the hook in "The whole PDF at this page" below), and
  // says whether it did. Where it does not, the frame stays, with the link to the page's PDF
  // below it.
  function showPageView(frame) {
    void frame;
    return false;
  }

