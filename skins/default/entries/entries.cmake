# The entry pages of the default skin's two views, each a file daverova fills: both made from
# entry.html at build time (skins/assemble_skin.cmake), so that what they share stands once.
#   entry(FILE COMMENT TITLE SUFFIX BAR BODY BODY_TITLE)
# with the header comment, the page title, data-suffix, the title bar's and the body's frames
# and the body frame's title.
entry(index.html "Entry page: embeds its title bar (index.head.html) and the title card with the contents (index.body.html)."
      "%%TITLE1%%" .html index.head.html index.body.html "Title page and table of contents")
entry(index.toc.html "Entry page of the contents view: embeds index.toc.head.html and index.toc.body.html."
      "Contents · %%TITLE1%%" .toc.html index.toc.head.html index.toc.body.html "Table of contents and page preview")
