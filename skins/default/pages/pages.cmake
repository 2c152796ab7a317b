# The two views of one page, each a file daverova fills for every page: both made from
# page.html at build time (skins/assemble_skin.cmake), so that the print note, the page's PDF
# frame and the fallback lines stand once.
#   page_view(FILE COMMENT TITLE VIEW CONTENTS BEFORE AFTER)
# with the header comment, the page title, the view's part of the file names ("" or ".toc":
# data-suffix and the title bar), the body's further attributes, and the lines before and
# after the page's <main> (each line ending in a newline).
page_view(page.html "Reading view of one page (pg_NNNN.html): embeds the page's title bar (pg_NNNN.head.html) and shows the page's PDF. Its frame stands in a noscript: the script puts it in place, or draws the page where the browser has no PDF viewer, so that the PDF is fetched once."
          "%%PAGE1%% · %%TITLE1%%" "" " data-contents=\"%%THIS%%.toc.html\"" "" "")
page_view(page.toc.html "Contents view of one page (pg_NNNN.toc.html): title bar (pg_NNNN.toc.head.html), toc.html beside the page's PDF. The contents frame learns the page from its own address, toc.html#pg_NNNN. The page's frame stands in a noscript, as in page.html."
          "%%PAGE1%% · Contents · %%TITLE1%%" .toc ""
          "<div class=\"split\">\n<nav class=\"side\" id=\"contents\" aria-label=\"Table of contents\">\n<iframe class=\"toc\" src=\"toc.html#%%THIS%%\" title=\"Table of contents\" data-contents></iframe>\n</nav>\n"
          "</div>\n")
