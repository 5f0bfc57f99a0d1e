#include "platform/typed_keys.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

#include "platform/web_window.h"

namespace tellora::platform {

namespace {

// On a loaded machine the page takes typed keys for seconds, and waiting costs nothing while
// it does; a page WebKit finds unresponsive hangs, and the close's own limits handle that.
// The limit only ends a wait whose mark got lost.
constexpr gint64 kWaitLimitUs = 10 * G_USEC_PER_SEC;
constexpr guint kPageCheckMs = 100;

// The marks sent behind the typed keys of one window. A mark is a key press with no symbol
// and no key (X key codes start at 8), which the page leaves alone; its time field tells the
// marks apart.
class TypedKeyMarks {
 public:
  // `owner` lives as long as its GTK window, which owns this.
  explicit TypedKeyMarks(const WebWindow& owner) : owner_(owner) {
    g_signal_connect(owner.gtk_window(), "key-press-event", G_CALLBACK(on_key_press), this);
  }

  ~TypedKeyMarks() {
    if (page_check_ != 0) g_source_remove(page_check_);
  }

  TypedKeyMarks(const TypedKeyMarks&) = delete;
  TypedKeyMarks& operator=(const TypedKeyMarks&) = delete;

  void send(std::function<void()> then) {
    GtkWidget* view = GTK_WIDGET(owner_.view());
    GdkWindow* target = view ? gtk_widget_get_window(view) : nullptr;
    // Under a grab (a modal dialog, an open menu) keys go to the grabbing widget, not to the
    // view, and GTK would hand the mark there too.
    if (owner_.page_gone() || !target || gtk_grab_get_current()) return then();
    const guint32 id = ++last_id_;
    waiting_.push_back({id, g_get_monotonic_time() + kWaitLimitUs, std::move(then)});
    if (page_check_ == 0) page_check_ = g_timeout_add(kPageCheckMs, on_page_check, this);

    GdkEvent* mark = gdk_event_new(GDK_KEY_PRESS);
    mark->key.window = GDK_WINDOW(g_object_ref(target));
    mark->key.send_event = TRUE;
    mark->key.time = id;
    mark->key.keyval = GDK_KEY_VoidSymbol;
    mark->key.hardware_keycode = 0;
    mark->key.string = g_strdup("");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) {
      gdk_event_set_device(mark, keyboard);
      gdk_event_set_source_device(mark, keyboard);
    }
    gtk_widget_event(view, mark);
    gdk_event_free(mark);
  }

 private:
  struct Waiting {
    guint32 id;
    gint64 deadline;
    std::function<void()> then;
  };

  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    return static_cast<TypedKeyMarks*>(data)->key_press(event);
  }

  // GTK hands a key to the window before its focused widget, so a mark WebKit handed back
  // comes here first.
  gboolean key_press(GdkEventKey* event) {
    if (event->keyval != GDK_KEY_VoidSymbol || event->hardware_keycode != 0) return FALSE;
    // The view clears its own note of the key it handed back, else it would pass on the next.
    gtk_widget_event(GTK_WIDGET(owner_.view()), reinterpret_cast<GdkEvent*>(event));
    std::vector<std::function<void()>> due;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->id != event->time) continue;
      // Marks come back in the order they were sent: the ones before this are through too.
      for (auto done = waiting_.begin(); done != it + 1; ++done)
        due.push_back(std::move(done->then));
      waiting_.erase(waiting_.begin(), it + 1);
      break;
    }
    run(std::move(due));  // may destroy this
    return TRUE;
  }

  static gboolean on_page_check(gpointer data) {
    auto* self = static_cast<TypedKeyMarks*>(data);
    const gint64 now = g_get_monotonic_time();
    WebKitWebView* view = self->owner_.view();
    const bool gone =
        self->owner_.page_gone() || !view || !webkit_web_view_get_is_web_process_responsive(view);
    std::vector<std::function<void()>> due;
    std::erase_if(self->waiting_, [&](Waiting& waiting) {
      if (!gone && now < waiting.deadline) return false;
      due.push_back(std::move(waiting.then));
      return true;
    });
    const bool more = !self->waiting_.empty();
    if (!more) self->page_check_ = 0;
    run(std::move(due));  // may destroy self
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  static void run(std::vector<std::function<void()>> due) {
    for (auto& then : due) then();
  }

  const WebWindow& owner_;
  std::vector<Waiting> waiting_;
  guint32 last_id_ = 0;
  guint page_check_ = 0;
};

}  // namespace

void after_typed_keys(const WebWindow& window, std::function<void()> then) {
  GtkWindow* top = window.gtk_window();
  if (!top || !window.view()) return then();
  constexpr const char* kKey = "tellora-typed-key-marks";
  auto* marks = static_cast<TypedKeyMarks*>(g_object_get_data(G_OBJECT(top), kKey));
  if (!marks) {
    marks = new TypedKeyMarks(window);
    g_object_set_data_full(G_OBJECT(top), kKey, marks,
                           [](gpointer owned) { delete static_cast<TypedKeyMarks*>(owned); });
  }
  marks->send(std::move(then));
}

}  // namespace tellora::platform
