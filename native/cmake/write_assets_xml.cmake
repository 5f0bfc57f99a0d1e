# Writes the GResource description of the built page files (served under /tellora/page/)
# and of the channel relay script (/tellora/native/). The page files are stored as they are:
# the scheme then serves them straight from the program's mapped bytes, where compressed
# ones were inflated on the UI thread at every start.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(FILTER files EXCLUDE REGEX "^\\.build-stamp$")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/tellora/page\">\n")
foreach(f IN LISTS files)
  string(APPEND xml "    <file alias=\"${f}\">${DIST}/${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/tellora/native\">\n")
string(APPEND xml "    <file alias=\"channel-relay.js\" compressed=\"true\">${RELAY}</file>\n")
string(APPEND xml "    <file alias=\"icon.png\">${ICON}</file>\n")
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUT} "${xml}")
