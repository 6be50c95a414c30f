#include "xlsx/xml/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xlsx {
namespace {

// The parser keeps a record for every open element, so nesting costs memory
// with its depth, a hundred bytes or more a level: a small packed part could
// otherwise hold nesting that needs gigabytes. Parts of a workbook nest a few
// dozen levels at most.
constexpr int kMaxDepth = 10000;

// The local name of an element. An element's name starts with its namespace,
// which is long and the same for most elements, and ends with a short local
// name: its length is found at library speed, and the separator by looking
// back from the end.
std::string_view ElementLocalName(const char* qualified) {
  const size_t length = std::strlen(qualified);
  size_t local = length;
  while (local > 0 && qualified[local - 1] != kNamespaceSeparator) --local;
  return std::string_view(qualified + local, length - local);
}

}  // namespace

std::optional<std::string_view> XmlAttributes::Get(std::string_view name) const {
  for (size_t i = 0; pairs_[2 * i] != nullptr; ++i) {
    if (Name(i) == name) return Value(i);
  }
  return std::nullopt;
}

struct XmlStream::State {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  bool stopped = false;
  const char* refusal = nullptr;  // our own reason for stopping, if any
  int depth = 0;
  // Where the local name starts in the name of each open element, and its
  // length: an end tag has the same name as its start tag, so it is not
  // looked through again.
  struct Local {
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Local> open;

  ~State() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<State*>(data);
    if (s->stopped) return;  // expat may still deliver an event after a stop
    if (++s->depth > kMaxDepth) return s->Refuse("elements nested too deeply");
    std::string_view local = ElementLocalName(name);
    // A name is far shorter than 4 GiB: expat counts its buffers in int.
    Local at{static_cast<uint32_t>(local.data() - name), static_cast<uint32_t>(local.size())};
    if (static_cast<size_t>(s->depth) > s->open.size()) {
      s->open.push_back(at);
    } else {
      s->open[static_cast<size_t>(s->depth) - 1] = at;
    }
    s->handler->OnStart(local, XmlAttributes(attributes));
  }
  static void End(void* data, const XML_Char* name) {
    auto* s = static_cast<State*>(data);
    if (s->stopped) return;
    const Local at = s->open[static_cast<size_t>(--s->depth)];
    s->handler->OnEnd(std::string_view(name + at.offset, at.length));
  }
  static void Text(void* data, const XML_Char* text, int length) {
    auto* s = static_cast<State*>(data);
    if (s->stopped) return;
    s->handler->OnText(std::string_view(text, static_cast<size_t>(length)));
  }
  static void EntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    static_cast<State*>(data)->Refuse("entity declarations are not supported");
  }

  // Ends the parse with `reason` as its fault; no further event is delivered.
  void Refuse(const char* reason) {
    if (stopped) return;
    refusal = reason;
    stopped = true;
    XML_StopParser(parser, XML_FALSE);
  }

  base::Status Result(XML_Status status) {
    if (status != XML_STATUS_ERROR) return base::Status::Ok();
    if (stopped && refusal == nullptr) return base::Status::Ok();
    std::string text = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                       std::to_string(XML_GetCurrentColumnNumber(parser)) + ": ";
    text += refusal != nullptr ? refusal : XML_ErrorString(XML_GetErrorCode(parser));
    stopped = true;
    return base::Error(std::move(text));
  }
};

XmlStream::XmlStream(XmlHandler& handler) : state_(std::make_unique<State>()) {
  state_->handler = &handler;
  state_->parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  XML_Parser p = state_->parser;
  if (p == nullptr) return;
  XML_SetUserData(p, state_.get());
  XML_SetElementHandler(p, &State::Start, &State::End);
  XML_SetCharacterDataHandler(p, &State::Text);
  XML_SetEntityDeclHandler(p, &State::EntityDeclaration);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() = default;

base::Status XmlStream::Feed(std::string_view chunk, bool last) {
  State& s = *state_;
  if (s.parser == nullptr) return base::Error("out of memory");
  if (s.stopped) return base::Status::Ok();
  do {
    size_t piece = std::min<size_t>(chunk.size(), INT_MAX / 2);
    bool final_piece = piece == chunk.size();
    base::Status status = s.Result(
        XML_Parse(s.parser, chunk.data(), static_cast<int>(piece), last && final_piece));
    if (!status.ok() || s.stopped) return status;
    chunk.remove_prefix(piece);
  } while (!chunk.empty());
  return base::Status::Ok();
}

char* XmlStream::Buffer(size_t size) {
  State& s = *state_;
  if (s.parser == nullptr || s.stopped || size > INT_MAX) return nullptr;
  return static_cast<char*>(XML_GetBuffer(s.parser, static_cast<int>(size)));
}

base::Status XmlStream::FeedBuffer(size_t length, bool last) {
  State& s = *state_;
  if (s.parser == nullptr) return base::Error("out of memory");
  if (s.stopped) return base::Status::Ok();
  return s.Result(XML_ParseBuffer(s.parser, static_cast<int>(length), last));
}

void XmlStream::Stop() {
  State& s = *state_;
  if (s.stopped) return;
  s.stopped = true;
  XML_StopParser(s.parser, XML_FALSE);
}

bool XmlStream::stopped() const { return state_->stopped; }

}  // namespace xlsx
