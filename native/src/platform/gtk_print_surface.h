// The print surface over GTK and WebKitGTK: a window "Tellora · Yazdırma" (role
// "tellora-print"), transient for the main window, 794 × 680, not resizable, centred and
// hidden until it prints. It holds a web view of a second, ephemeral WebKit context that
// registers only its own scheme: the document is served once from memory at
// "tellora-print://document.invalid/document", every other request of that scheme gets 403,
// JavaScript, developer extras, new windows and the context menu are off, downloads are
// cancelled, only the one navigation to the document is allowed, and the context's proxy is
// a closed loopback port, so no http(s) request leaves the machine. Printing shows a
// non-blocking GtkPrintUnixDialog "Yazdır", and the window closes once the dialog is
// cancelled or its job was handed to the printer; a PDF goes to GTK's file printer, found by
// enumerating printers without blocking.
#pragma once

#include "platform/print_surface.h"

namespace tellora::platform {

class Application;

// The program's one print surface; its print window is owned by the window "main".
PrintSurface& gtk_print_surface(Application& app);

// Removes what the print window keeps on disk, on the way out of the program, where the
// window's own destroy handler never runs. UI thread.
void remove_print_window_files();

// Removes what print windows of programs that have ended left on disk. Any thread.
void remove_stale_print_window_files();

}  // namespace tellora::platform
