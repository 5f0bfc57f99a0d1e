/*
 * Turns the news service's JSON replies and the page's query into typed records, and records back
 * into compact JSON. Replies arrive as text: read_whole bounds the nesting, then one Reader walks
 * the characters straight into the record's fields, and the function for each record type checks
 * which required keys it saw. Queries arrive already parsed and go through the query_ helpers
 * instead. parse_news_response joins both directions: it reads a reply, writes the record again
 * and searches that text for the token before it hands the record on. A refused read gives up the
 * whole record.
 */
#include "news/news_records.h"

#include <bitset>

#include "commands/bounded_json.h"
#include "commands/json_lexer.h"

namespace tellora {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// A typed reader over one JSON text; each step answers false on anything it refuses.
class Reader {
 public:
  // Keeps two pointers into the text and no copy, so the characters must outlive the reader.
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool at_end() {
    space();
    return p_ == end_;
  }
  // Passes white space but leaves c itself unread. At the end of the text it answers false, so
  // callers need no bounds check of their own.
  bool peek(char c) {
    space();
    return p_ != end_ && *p_ == c;
  }
  bool take(char c) {
    if (!peek(c)) return false;
    ++p_;
    return true;
  }
  bool null() {
    space();
    return read_json_literal(p_, end_, "null");
  }
  // Clears out first, so one string can take key after key. Half of a surrogate pair is refused
  // although its syntax is valid: it has no valid UTF-8 form, and the strict dump in
  // news_json_text would throw on it.
  bool text(std::string& out) {
    space();
    out.clear();
    return p_ != end_ && *p_ == '"' && read_json_string(p_, end_, out) && !has_lone_surrogate(out);
  }
  bool boolean(bool& out) {
    space();
    if (p_ != end_ && *p_ == 't' && read_json_literal(p_, end_, "true")) {
      out = true;
      return true;
    }
    out = false;
    return p_ != end_ && *p_ == 'f' && read_json_literal(p_, end_, "false");
  }
  bool whole(std::uint64_t& out) {
    space();
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;  // a minus sign, minus zero too
    Json number;
    // 12 passes. 12.5 is a valid JSON number but not an unsigned integer, so it is refused here.
    if (!read_json_number(p_, end_, number) || !number.is_number_unsigned()) return false;
    out = number.get<std::uint64_t>();
    return true;
  }
  // Null clears out; any other value is built aside and stored only once read accepts it. A failed
  // null() has to leave the position before the value, because read starts from there.
  template <class T, class F>
  bool optional_value(std::optional<T>& out, F read) {
    if (null()) {
      out.reset();
      return true;
    }
    T value{};
    if (!read(value)) return false;
    out = std::move(value);
    return true;
  }
  // Each element is added empty and then read in place. A comma demands another element, so [1,]
  // fails when read meets the bracket, while [] returns before the loop. After a failure out still
  // holds the elements read so far; read_whole drops them with the record.
  template <class T, class F>
  bool list(std::vector<T>& out, F read) {
    if (!take('[')) return false;
    out.clear();
    if (take(']')) return true;
    do {
      out.emplace_back();
      if (!read(out.back())) return false;
    } while (take(','));
    return take(']');
  }
  // `member(key)` answers -1 for an unknown key (skipped), else the field's index and reads
  // its value; a field seen twice is refused.
  template <std::size_t N, class F>
  bool object(std::bitset<N>& seen, F member) {
    if (!take('{')) return false;
    // An empty object passes with no bit set; whether that is enough is decided by the caller's
    // check of seen.
    if (take('}')) return true;
    std::string key;
    do {
      if (!text(key) || !take(':')) return false;
      int field = member(key);
      // -2 comes from read_field: the key is known but its value was refused.
      if (field == -2) return false;
      if (field == -1) {
        if (!skip()) return false;
      } else {
        // The second value has already been read over the first, which does not matter because the
        // whole record is refused. With slug given twice, the first sets bit 0 and the second
        // finds it set. Unknown keys have no bit and may repeat.
        if (seen.test(static_cast<std::size_t>(field))) return false;
        seen.set(static_cast<std::size_t>(field));
      }
    } while (take(','));
    return take('}');
  }
  // Any value; the depth was bounded before reading began.
  bool skip() {
    space();
    if (p_ == end_) return false;
    std::string scratch;
    switch (*p_) {
      case '"':
        // Skipped strings and keys go through text() as well, so a lone surrogate is refused even
        // in a value that is then dropped.
        return text(scratch);
      case '{': {
        ++p_;
        if (take('}')) return true;
        do {
          if (!text(scratch) || !take(':') || !skip()) return false;
        } while (take(','));
        return take('}');
      }
      case '[': {
        ++p_;
        if (take(']')) return true;
        do {
          if (!skip()) return false;
        } while (take(','));
        return take(']');
      }
      case 't':
        return read_json_literal(p_, end_, "true");
      case 'f':
        return read_json_literal(p_, end_, "false");
      case 'n':
        return read_json_literal(p_, end_, "null");
      default: {
        Json number;
        return read_json_number(p_, end_, number);
      }
    }
  }

 private:
  const char* p_;
  const char* end_;
};

// Index of `key` in `names`, or -1.
template <std::size_t N>
int field_of(std::string_view key, const std::string_view (&names)[N]) {
  // The position found is also the bit in seen and the number the caller's branches test, so a
  // reordered name list needs its branches reordered too. In read_categories_record, tariffEnabled
  // gives 2.
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// Runs `read` after `member` found field `i`: -2 when it refused.
template <class F>
int read_field(int i, F read) {
  // For an unknown key read is not called and -1 passes through, which makes Reader::object skip
  // the value.
  return i < 0 || read(i) ? i : -2;
}

bool read_category(Reader& in, Category& out) {
  static constexpr std::string_view kNames[] = {"slug", "name"};
  std::bitset<2> seen;
  bool ok = in.object(seen, [&](std::string_view key) {
    return read_field(field_of(key, kNames),
                      [&](int i) { return in.text(i == 0 ? out.slug : out.name); });
  });
  // Both keys are required, though either may hold an empty string.
  return ok && seen.all();
}

bool read_categories_record(Reader& in, Categories& out) {
  static constexpr std::string_view kNames[] = {"accountScope", "categories", "tariffEnabled"};
  std::bitset<3> seen;
  bool ok = in.object(seen, [&](std::string_view key) {
    return read_field(field_of(key, kNames), [&](int i) {
      if (i == 0) return in.text(out.account_scope);
      if (i == 1) {
        return in.list(out.categories, [&](Category& entry) { return read_category(in, entry); });
      }
      return in.boolean(out.tariff_enabled);
    });
  });
  // tariffEnabled may be missing and then keeps the record's default, false. When present it must
  // be true or false; null is refused.
  return ok && seen.test(0) && seen.test(1);
}

bool read_article(Reader& in, Article& out) {
  static constexpr std::string_view kNames[] = {
      "id", "title", "summary", "sourceName", "sourceUrl", "publishedAt", "category", "language"};
  // Bit i stands for kNames[i]. The closing check presets bits 5 (publishedAt) and 7 (language),
  // counted from the right, so all() really asks for bits 0 to 4 and 6.
  std::bitset<8> seen;
  auto text = [&](std::string& value) { return in.text(value); };
  bool ok = in.object(seen, [&](std::string_view key) {
    return read_field(field_of(key, kNames), [&](int i) {
      switch (i) {
        case 0:
          return in.text(out.id);
        case 1:
          return in.text(out.title);
        case 2:
          return in.text(out.summary);
        case 3:
          return in.text(out.source_name);
        case 4:
          return in.text(out.source_url);
        case 5:
          return in.optional_value(out.published_at, text);
        case 6:
          return in.text(out.category);
        default:
          return in.optional_value(out.language, text);
      }
    });
  });
  // Every field but publishedAt and language is required.
  return ok && (seen | std::bitset<8>(0b10100000)).all();
}

bool read_usage(Reader& in, NewsUsage& out) {
  static constexpr std::string_view kNames[] = {"countedSummaries", "summariesInCurrentBatch",
                                                "chargedKredo"};
  std::bitset<3> seen;
  bool ok = in.object(seen, [&](std::string_view key) {
    return read_field(field_of(key, kNames), [&](int i) {
      return in.whole(i == 0   ? out.counted_summaries
                      : i == 1 ? out.summaries_in_current_batch
                               : out.charged_kredo);
    });
  });
  // Without all three counts the object is refused, so a zero in an accepted record is one the
  // service sent.
  return ok && seen.all();
}

bool read_page_record(Reader& in, NewsPage& out) {
  static constexpr std::string_view kNames[] = {"articles", "nextOffset", "usage"};
  std::bitset<3> seen;
  bool ok = in.object(seen, [&](std::string_view key) {
    return read_field(field_of(key, kNames), [&](int i) {
      if (i == 0) {
        return in.list(out.articles, [&](Article& entry) { return read_article(in, entry); });
      }
      if (i == 1) {
        return in.optional_value(out.next_offset,
                                 [&](std::uint64_t& value) { return in.whole(value); });
      }
      return read_usage(in, out.usage);
    });
  });
  // A missing nextOffset and a null one both leave next_offset unset; articles and usage must be
  // present.
  return ok && seen.test(0) && seen.test(2);
}

template <class Record, class F>
Result<Record> read_whole(std::string_view text, std::string_view name, F read) {
  Record record;
  std::string refusal = "invalid JSON for " + std::string(name);
  // Reader::skip calls itself for each nested object or array, so the depth has to be bounded
  // before reading starts; otherwise a deeply nested reply could exhaust the stack.
  if (!depth_within_limit(text, kMaxJsonDepth)) return fail(refusal);
  Reader in(text);
  // at_end() allows trailing white space but refuses a second value or stray text after the
  // record.
  if (!read(in, record) || !in.at_end()) return fail(refusal);
  return record;
}

// Query texts from the channel may hold lone surrogates (the channel keeps them).
bool query_text(const Json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return !has_lone_surrogate(out);
}

// Null is refused here, unlike for the optional fields; a missing key or an empty array gives an
// empty list. Entries are appended, which relies on read_news_query passing a list that is still
// empty.
bool query_list(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  for (const auto& entry : value) {
    out.emplace_back();
    if (!query_text(entry, out.back())) return false;
  }
  return true;
}

// nlohmann's parser stores whole numbers without a minus sign as unsigned, so 12 passes while -1
// and 12.0 are refused.
bool query_whole(const Json& value, std::optional<std::uint64_t>& out) {
  if (value.is_null()) return true;
  if (!value.is_number_unsigned()) return false;
  out = value.get<std::uint64_t>();
  return true;
}

bool query_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return true;
  std::string text;
  if (!query_text(value, text)) return false;
  out = std::move(text);
  return true;
}

Ordered optional_json(const std::optional<std::string>& value) {
  return value ? Ordered(*value) : Ordered(nullptr);
}

}  // namespace

// Checks keys and types only; the limits belong to validate_news_query. A parsed object holds each
// key once, so no field is filled twice, and an empty object gives a query with nothing set.
Result<NewsQuery> read_news_query(const Json& value) {
  const auto refusal = fail("invalid JSON for struct NewsQuery");
  if (!value.is_object()) return refusal;
  NewsQuery query;
  for (const auto& [key, member] : value.items()) {
    bool ok = key == "q"           ? query_optional_text(member, query.q)
              : key == "category"  ? query_optional_text(member, query.category)
              : key == "topics"    ? query_list(member, query.topics)
              : key == "terms"     ? query_list(member, query.terms)
              : key == "languages" ? query_list(member, query.languages)
              : key == "limit"     ? query_whole(member, query.limit)
              : key == "offset"    ? query_whole(member, query.offset)
                                   : false;
    if (!ok) return refusal;
  }
  return query;
}

Result<Categories> read_categories(std::string_view text) {
  return read_whole<Categories>(text, "struct Categories", read_categories_record);
}

Result<NewsPage> read_news_page(std::string_view text) {
  return read_whole<NewsPage>(text, "struct NewsPage", read_page_record);
}

// Unset optionals are left out, but the three lists are written even when empty: a query with only
// a limit of 12 gives topics, terms and languages as [] followed by limit 12.
Ordered write_news_query(const NewsQuery& query) {
  Ordered out = Ordered::object();
  if (query.q) out["q"] = *query.q;
  if (query.category) out["category"] = *query.category;
  out["topics"] = query.topics;
  out["terms"] = query.terms;
  out["languages"] = query.languages;
  if (query.limit) out["limit"] = *query.limit;
  if (query.offset) out["offset"] = *query.offset;
  return out;
}

Ordered write_categories(const Categories& categories) {
  Ordered list = Ordered::array();
  for (const auto& entry : categories.categories) {
    // nlohmann turns a braced list into an object when each entry is a pair that starts with a
    // string; otherwise it becomes an array.
    list.push_back(Ordered{{"slug", entry.slug}, {"name", entry.name}});
  }
  return Ordered{{"accountScope", categories.account_scope},
                 {"categories", std::move(list)},
                 {"tariffEnabled", categories.tariff_enabled}};
}

Ordered write_news_page(const NewsPage& page) {
  Ordered list = Ordered::array();
  for (const auto& article : page.articles) {
    // An absent published_at is written as null, while an absent language gets no key at all.
    Ordered entry{{"id", article.id},
                  {"title", article.title},
                  {"summary", article.summary},
                  {"sourceName", article.source_name},
                  {"sourceUrl", article.source_url},
                  {"publishedAt", optional_json(article.published_at)},
                  {"category", article.category}};
    if (article.language) entry["language"] = *article.language;
    list.push_back(std::move(entry));
  }
  return Ordered{{"articles", std::move(list)},
                 {"nextOffset", page.next_offset ? Ordered(*page.next_offset) : Ordered(nullptr)},
                 {"usage",
                  {{"countedSummaries", page.usage.counted_summaries},
                   {"summariesInCurrentBatch", page.usage.summaries_in_current_batch},
                   {"chargedKredo", page.usage.charged_kredo}}}};
}

// nlohmann's compact dump escapes exactly the quote, the reverse solidus and characters
// below U+0020 (the five short forms, else \u00XX in lower case) and writes the rest as
// UTF-8; the readers already refused what it could not write.
std::string news_json_text(const Ordered& value) {
  // Strict makes invalid UTF-8 throw instead of being replaced; parse_news_response turns that
  // exception into a refusal.
  return value.dump(-1, ' ', false, Ordered::error_handler_t::strict);
}

template <class Record>
Result<Record> parse_news_response(std::string_view body, std::string_view token) {
  Result<Record> record = fail(kNewsInvalidAnswerMessage);
  if constexpr (std::is_same_v<Record, Categories>) {
    record = read_categories(body);
  } else {
    record = read_news_page(body);
  }
  // An empty token is refused outright: it would be found in any text, so the search below could
  // tell nothing.
  if (!record || token.empty()) return fail(kNewsInvalidAnswerMessage);
  try {
    std::string rewritten;
    if constexpr (std::is_same_v<Record, Categories>) {
      rewritten = news_json_text(write_categories(record.value()));
    } else {
      rewritten = news_json_text(write_news_page(record.value()));
    }
    if (rewritten.find(token) != std::string::npos) return fail(kNewsInvalidAnswerMessage);
  } catch (const std::exception&) {
    return fail(kNewsInvalidAnswerMessage);
  }
  return record;
}

// The template's body is in this source file, so other files link against these two instances.
// Another record type needs its own line here and its own branches above.
template Result<Categories> parse_news_response<Categories>(std::string_view, std::string_view);
template Result<NewsPage> parse_news_response<NewsPage>(std::string_view, std::string_view);

}  // namespace tellora
