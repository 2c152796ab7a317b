# The title bars of the default skin, each a file daverova fills: all made from bar.html at
# build time (skins/assemble_skin.cmake), so that what they share stands once. A bar is
#   bar(FILE COMMENT TITLE FINAL SUFFIX HOME LABEL PAGES OTHER OTHER_NAME)
# with the header comment, the page title, data-final (or nothing), data-suffix, the link of
# the document title, the bar's label, the page links, and the other view's link and name.
set(reading_pages
  "<li><a href=\"%%FIRST%%.html\" rel=\"first\">First</a></li>\n<li><a href=\"%%PREVIOUS%%.html\" rel=\"prev\">Previous</a></li>")
set(reading_next
  "<li><a href=\"%%NEXT%%.html\" rel=\"next\">Next</a></li>\n<li><a href=\"%%FINAL%%.html\" rel=\"last\">Last</a></li>")
set(first_off
  "<li><span class=\"off\" title=\"This is the first page\">First</span></li>\n<li><span class=\"off\" title=\"This is the first page\">Previous</span></li>")
set(last_off
  "<li><span class=\"off\" title=\"This is the last page\">Next</span></li>\n<li><span class=\"off\" title=\"This is the last page\">Last</span></li>")
string(REPLACE ".html\"" ".toc.html\"" contents_pages "${reading_pages}")
string(REPLACE ".html\"" ".toc.html\"" contents_next "${reading_next}")
set(final " data-final=\"%%FINAL%%\"")

foreach(view reading contents)
  if(view STREQUAL "reading")
    set(file page.head) # page.head.html, page.head.first.html, page.head.final.html
    set(name "Reading view")
    set(suffix .html)
    set(home index.html)
    set(other "%%THIS%%.toc.html")
    set(other_name "Contents view")
    set(pages "${reading_pages}")
    set(next "${reading_next}")
  else()
    set(file page.toc.head)
    set(name "Contents view")
    set(suffix .toc.html)
    set(home index.toc.html)
    set(other "%%THIS%%.html")
    set(other_name "Reading view")
    set(pages "${contents_pages}")
    set(next "${contents_next}")
  endif()
  string(TOLOWER "${name}" lower)
  string(REPLACE "page" "pg_NNNN" shown "${file}.html")
  bar(${file}.html "Title bar of the ${lower} (${shown}) for pages between the first and the last. Keep ${file}.first.html and ${file}.final.html in step."
      "%%PAGE1%% · ${name} · %%TITLE1%%" "${final}" ${suffix} ${home} "%%PAGE1%%" "${pages}\n${next}" "${other}" "${other_name}")
  bar(${file}.first.html "Title bar of the ${lower} on page 1: no First and Previous links."
      "%%PAGE1%% · ${name} · %%TITLE1%%" "${final}" ${suffix} ${home} "%%PAGE1%%" "${first_off}\n${next}" "${other}" "${other_name}")
  bar(${file}.final.html "Title bar of the ${lower} on the last page: no Next and Last links."
      "%%PAGE1%% · ${name} · %%TITLE1%%" "${final}" ${suffix} ${home} "%%PAGE1%%" "${pages}\n${last_off}" "${other}" "${other_name}")
endforeach()
bar(index.head.html "Title bar of the entry page." "Title page · %%TITLE1%%" "" .html index.html "Title page"
    "<li><a href=\"%%FIRST%%.html\" rel=\"next\">Start reading</a></li>" index.toc.html "Contents view")
bar(index.toc.head.html "Title bar of the contents view's entry page." "Contents · %%TITLE1%%" "" .toc.html index.toc.html "Contents"
    "<li><a href=\"%%FIRST%%.toc.html\" rel=\"next\">Start reading</a></li>" index.html "Reading view")
