# Writes the GResource description of the built page files (served under /tellora/page/)
# and of the channel relay script (/tellora/native/). The page files are stored as they are:
# the scheme then serves them straight from the program's mapped bytes, where compressed
# ones were inflated on the UI thread at every start. The PDF import's character maps
# (pdf-cmaps/) are the exception: 1.6 MB of base64 that compresses to two thirds, of which a
# document reads a map or two, only when it has CID-keyed fonts. The test-only workers in
# probe/ go into a bundle of their own (ONLY=probe), which only the automation build links.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(FILTER files EXCLUDE REGEX "^\\.build-stamp$")
if(ONLY)
  list(FILTER files INCLUDE REGEX "^${ONLY}/")
else()
  list(FILTER files EXCLUDE REGEX "^probe/")
endif()
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/tellora/page\">\n")
foreach(f IN LISTS files)
  if(f MATCHES "^pdf-cmaps/")
    string(APPEND xml "    <file alias=\"${f}\" compressed=\"true\">${DIST}/${f}</file>\n")
  else()
    string(APPEND xml "    <file alias=\"${f}\">${DIST}/${f}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n")
if(NOT ONLY)
  string(APPEND xml "  <gresource prefix=\"/tellora/native\">\n")
  string(APPEND xml "    <file alias=\"channel-relay.js\" compressed=\"true\">${RELAY}</file>\n")
  string(APPEND xml "    <file alias=\"icon.png\">${ICON}</file>\n")
  string(APPEND xml "  </gresource>\n")
endif()
string(APPEND xml "</gresources>\n")
file(WRITE ${OUT} "${xml}")
