#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace xlsx {

// Separates a namespace from a local name in the names the parser reports; no
// name or namespace can contain it.
inline constexpr char kNamespaceSeparator = '\x01';

// The attributes of one start tag, by local name: a namespace prefix is not
// seen, so r:id reads as "id" whichever namespace "r" stands for.
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** pairs) : pairs_(pairs) {}
  // The value of the first attribute with local name `name`, if any.
  std::optional<std::string_view> Get(std::string_view name) const;

  // The attributes in document order: count, local names and values. Every
  // cell asks for these, so they are inline.
  size_t size() const {
    size_t n = 0;
    while (pairs_[2 * n] != nullptr) ++n;
    return n;
  }
  std::string_view Name(size_t i) const { return LocalName(pairs_[2 * i]); }
  std::string_view Value(size_t i) const { return pairs_[2 * i + 1]; }

 private:
  // The part of a name after the namespace separator, if any, in one pass:
  // attribute names are short, and most have no namespace.
  static std::string_view LocalName(const char* qualified) {
    const char* local = qualified;
    const char* end = qualified;
    for (; *end != '\0'; ++end) {
      if (*end == kNamespaceSeparator) local = end + 1;
    }
    return std::string_view(local, static_cast<size_t>(end - local));
  }

  const char** pairs_;
};

// Receives the events of a document in order. Element names are local names
// (the namespace is dropped, so strict and transitional documents read alike);
// text may come in several pieces, with line ends already normalised.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void OnStart(std::string_view name, const XmlAttributes& attributes) = 0;
  virtual void OnEnd(std::string_view name) = 0;
  virtual void OnText(std::string_view /*text*/) {}
};

// A streaming XML parser fed in chunks. External entities are never loaded,
// and a document that declares entities of its own is refused, so no entity
// is ever expanded beyond the five predefined ones and character references.
// Elements nested more than 10,000 deep are refused too: each open element
// costs memory.
class XmlStream {
 public:
  explicit XmlStream(XmlHandler& handler);
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;
  ~XmlStream();

  // Parses the next chunk; `last` marks the end of the document. Fails with a
  // description of the first fault ("line 3, column 7: mismatched tag"). After
  // Stop() the rest of the input is ignored and Feed succeeds.
  base::Status Feed(std::string_view chunk, bool last);

  // A buffer of `size` bytes to fill and then pass to FeedBuffer, which saves
  // a copy; null when the parser cannot provide one.
  char* Buffer(size_t size);
  base::Status FeedBuffer(size_t length, bool last);

  // Called by a handler: no further events are delivered.
  void Stop();
  bool stopped() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace xlsx
