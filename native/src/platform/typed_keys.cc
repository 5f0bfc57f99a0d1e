#include "platform/typed_keys.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

#include "platform/web_window.h"

namespace tellora::platform {

namespace {

using Clock = TypedKeysLimit::Clock;

constexpr guint kPageCheckMs = 100;

// The mark's modifiers: GTK's own input method never takes a key with Control held as part of
// a composition, and IBus and Fcitx leave a key with the reserved bit 25 to the widget.
constexpr guint kMarkState = GDK_CONTROL_MASK | GDK_MODIFIER_RESERVED_25_MASK;

bool is_mark(const GdkEventKey* event) {
  return event->type == GDK_KEY_PRESS && event->keyval == GDK_KEY_VoidSymbol &&
         event->hardware_keycode == 0 && (event->state & kMarkState) == kMarkState;
}

// The marks sent behind the typed keys of one window. A mark is a key press with no symbol
// and no key (X key codes start at 8), which the page leaves alone; its time field tells the
// marks apart.
class TypedKeyMarks {
 public:
  // `owner` lives as long as its GTK window, which owns this.
  explicit TypedKeyMarks(const WebWindow& owner) : owner_(owner) {
    // WebKit hands a key back through gtk_main_do_event, which gives it to the grabbing menu or
    // dialog when there is one, never to this window: only a key snooper sees it in every case.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    snooper_ = gtk_key_snooper_install(on_snooped_key, this);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The editor state changes as the page takes the keys: the wait's sign of progress.
    if (WebKitWebView* view = owner.view()) {
      editor_ = webkit_web_view_get_editor_state(view);
      g_object_add_weak_pointer(G_OBJECT(editor_), reinterpret_cast<gpointer*>(&editor_));
      progress_handler_ = g_signal_connect(editor_, "changed", G_CALLBACK(on_page_progress), this);
    }
  }

  ~TypedKeyMarks() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_key_snooper_remove(snooper_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (editor_) {
      g_signal_handler_disconnect(editor_, progress_handler_);
      g_object_remove_weak_pointer(G_OBJECT(editor_), reinterpret_cast<gpointer*>(&editor_));
    }
    if (page_check_ != 0) g_source_remove(page_check_);
  }

  TypedKeyMarks(const TypedKeyMarks&) = delete;
  TypedKeyMarks& operator=(const TypedKeyMarks&) = delete;

  void send(std::function<void()> then) {
    GtkWidget* view = GTK_WIDGET(owner_.view());
    // A view that is not realized (not yet shown, or torn down) has no page to wait for, and
    // GTK refuses it events.
    if (owner_.page_gone() || !view || !gtk_widget_get_realized(view)) return then();
    GdkWindow* target = gtk_widget_get_window(view);
    if (!target) return then();
    drop_composition();
    const guint32 id = ++last_id_;
    waiting_.push_back({id, TypedKeysLimit{Clock::now()}, std::move(then)});
    if (page_check_ == 0) page_check_ = g_timeout_add(kPageCheckMs, on_page_check, this);

    GdkEvent* mark = gdk_event_new(GDK_KEY_PRESS);
    mark->key.window = GDK_WINDOW(g_object_ref(target));
    mark->key.send_event = TRUE;
    mark->key.time = id;
    mark->key.state = kMarkState;
    mark->key.keyval = GDK_KEY_VoidSymbol;
    mark->key.hardware_keycode = 0;
    mark->key.string = g_strdup("");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) {
      gdk_event_set_device(mark, keyboard);
      gdk_event_set_source_device(mark, keyboard);
    }
    // Straight to the view, past any grab: a menu or dialog opened after the typed keys does
    // not hold back the ones already in WebKit's queue.
    gtk_widget_event(view, mark);
    gdk_event_free(mark);
  }

 private:
  struct Waiting {
    guint32 id;
    TypedKeysLimit limit;
    std::function<void()> then;
  };

  // An input method in the middle of a composition (a dead key, a Ctrl+Shift+U sequence)
  // swallows every key, the mark too, and the page would store what it shows of it. The close
  // does not finish a composition with a character the user did not choose: it drops it.
  void drop_composition() {
    WebKitInputMethodContext* input = webkit_web_view_get_input_method_context(owner_.view());
    if (!input) return;
    gchar* preedit = nullptr;
    webkit_input_method_context_get_preedit(input, &preedit, nullptr, nullptr);
    if (preedit && *preedit) webkit_input_method_context_reset(input);
    g_free(preedit);
  }

  static gint on_snooped_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    return static_cast<TypedKeyMarks*>(data)->key(event);
  }

  static void on_page_progress(WebKitEditorState*, gpointer data) {
    static_cast<TypedKeyMarks*>(data)->progress_ = Clock::now();
  }

  gboolean key(GdkEventKey* event) {
    GtkWidget* view = GTK_WIDGET(owner_.view());
    if (!view || !is_mark(event) || event->window != gtk_widget_get_window(view)) return FALSE;
    // WebKit hands a key back by noting that the view passes on the next key it gets; this is
    // that key, so that none of the user's is taken for it.
    if (gtk_widget_get_realized(view)) gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    progress_ = Clock::now();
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
    const auto now = Clock::now();
    WebKitWebView* view = self->owner_.view();
    const bool gone =
        self->owner_.page_gone() || !view || !webkit_web_view_get_is_web_process_responsive(view);
    std::vector<std::function<void()>> due;
    std::erase_if(self->waiting_, [&](Waiting& waiting) {
      if (!gone && !waiting.limit.over(now, self->progress_)) return false;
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
  guint snooper_ = 0;
  WebKitEditorState* editor_ = nullptr;
  gulong progress_handler_ = 0;
  Clock::time_point progress_{};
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
