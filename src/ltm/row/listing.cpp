#include "ltm/row/listing.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <optional>
#include <utility>

#include "device/client.h"
#include "device/contract.h"
#include "device/json_decode.h"
#include "device/object_names.h"

namespace ltm {
namespace {

constexpr std::string_view kNoListOfItems = "the collection's listing is no list of items";
constexpr std::string_view kItemWithoutName = "an item of the listing has no name";

// The members by which a device says what part of a collection a reply
// holds (its paging, as OData's subset on the device writes it).
constexpr std::string_view kItems = "items";
constexpr std::string_view kNextLink = "nextLink";
constexpr std::string_view kCurrentItemCount = "currentItemCount";
constexpr std::string_view kTotalItems = "totalItems";
constexpr std::string_view kPageIndex = "pageIndex";
constexpr std::string_view kTotalPages = "totalPages";

// A member that is a whole number, or nothing (absent, or of another type).
std::optional<std::int64_t> WholeNumber(const base::JsonValue& object, std::string_view key) {
  const base::JsonValue* value = object.Find(key);
  if (value == nullptr || value->kind() != base::JsonValue::Kind::kInt) return std::nullopt;
  return value->int_value();
}

// Whether the reply says that a page follows it.
bool HasNextLink(const base::JsonValue& page) {
  const base::JsonValue* link = page.Find(kNextLink);
  return link != nullptr && link->kind() != base::JsonValue::Kind::kNull &&
         !(link->IsString() && link->text().empty());
}

std::string CompactJson(const base::JsonValue& value) {
  std::string text = base::EncodeJson(value);
  text.pop_back();  // the encoder's line feed
  return text;
}

}  // namespace

// Reads one collection's pages in order and decides, as it goes, whether
// the listing can be believed and whether reading on costs fewer requests
// than asking by name.
class Listing::Pager {
 public:
  Pager(device::DeviceClient& client, const ListingQuery& query, const FullPaths& wanted)
      : client_(client), query_(query), wanted_(wanted), page_items_(query.page_items) {}

  base::Result<Listing> Read() {
    // Never more pages than names: past that, asking by name costs less.
    while (pages_ < wanted_.size()) {
      base::Result<std::optional<base::JsonValue>> page = Get();
      if (!page.ok()) return page.error();
      if (!page->has_value()) {
        // Not sent whole: ask for less, or by name.
        if (page_items_ / 2 < kFewestItemsAPage) return Listing();
        page_items_ /= 2;
        continue;
      }
      ++pages_;
      base::Result<bool> last = Take(**page);
      if (!last.ok()) return last.error();
      if (!listing_.whole_ && *last) return Listing();
      if (*last) return std::move(listing_);
      if (!Worthwhile()) return Listing();
    }
    return Listing();
  }

 private:
  // GETs the page from `seen_` on: the page, or nothing when the device
  // did not send it whole (past the bytes an exchange reads, not within its
  // time limit, or more values than a reply's tree may hold).
  base::Result<std::optional<base::JsonValue>> Get() {
    std::string path(query_.collection_path);
    path += '?';
    if (!query_.query.empty()) {
      path += query_.query;
      path += '&';
    }
    path += "$top=" + std::to_string(page_items_);
    if (seen_ > 0) path += "&$skip=" + std::to_string(seen_);
    base::Result<device::Reply> reply =
        client_.Send(device::kMethodGet, path, device::Body::None());
    if (!reply.ok()) return base::WithContext(query_.failure_prefix, reply.error());
    if (reply->body_cut || reply->body_error) return std::optional<base::JsonValue>();
    base::Result<base::JsonValue> page = device::DecodeJsonDocument(reply->body);
    if (!page.ok()) {
      if (std::any_cast<device::JsonTooLarge>(&page.error().detail()) != nullptr) {
        return std::optional<base::JsonValue>();
      }
      return base::WithContext(query_.failure_prefix, page.error());
    }
    return std::optional<base::JsonValue>(std::move(page).value());
  }

  // Keeps the wanted items of `page` and checks what the page says of
  // itself. Returns whether it is the last page; a listing that cannot be
  // believed is left with whole_ false.
  base::Result<bool> Take(const base::JsonValue& page) {
    const base::JsonValue* items = page.Find(kItems);
    // A device leaves "items" out of an empty collection, or page.
    if (!page.IsObject() || (items != nullptr && !items->IsArray())) {
      return Failure(kNoListOfItems);
    }
    const std::size_t count = items != nullptr ? items->items().size() : 0;
    if (items != nullptr) {
      for (const base::JsonValue& item : items->items()) {
        std::optional<std::string> path = device::HeldFullPath(item);
        if (!path) return Failure(kItemWithoutName);
        if (!wanted_.contains(*path)) continue;
        auto [kept, added] = listing_.items_.try_emplace(*path);
        if (added) {
          kept->second = CompactJson(item);
        } else {
          listing_.twice_.insert(std::move(*path));
        }
      }
    }
    seen_ += count;
    listing_.whole_ = false;

    // A page that miscounts itself, or totals that change between pages
    // (the collection changed while it was read), cannot be believed.
    if (std::optional<std::int64_t> current = WholeNumber(page, kCurrentItemCount);
        current && *current != static_cast<std::int64_t>(count)) {
      return true;
    }
    if (std::optional<std::int64_t> total = WholeNumber(page, kTotalItems)) {
      if (total_ && *total_ != *total) return true;
      total_ = total;
    }
    if (HasNextLink(page)) {
      // A page that says more follow but brings nothing would never end.
      return count == 0;
    }
    // The last page: believed when everything adds up to what was
    // announced, and no page count says that pages are left.
    const std::optional<std::int64_t> index = WholeNumber(page, kPageIndex);
    const std::optional<std::int64_t> pages = WholeNumber(page, kTotalPages);
    listing_.whole_ = (!total_ || *total_ == static_cast<std::int64_t>(seen_)) &&
                      !(index && pages && *index < *pages);
    return true;
  }

  // Whether reading the pages left costs fewer requests than asking for
  // the wanted objects not yet listed by name.
  bool Worthwhile() const {
    if (!total_ || seen_ == 0) return true;
    const std::size_t per_page = std::max<std::size_t>(seen_ / pages_, 1);
    const std::size_t left = *total_ > static_cast<std::int64_t>(seen_)
                                 ? static_cast<std::size_t>(*total_) - seen_
                                 : 0;
    const std::size_t pages_left = (left + per_page - 1) / per_page;
    return pages_ + pages_left <= wanted_.size();
  }

  base::Error Failure(std::string_view cause) const {
    return base::Error(std::string(query_.failure_prefix) + std::string(cause));
  }

  device::DeviceClient& client_;
  const ListingQuery& query_;
  const FullPaths& wanted_;
  std::size_t page_items_;
  std::size_t pages_ = 0;
  std::size_t seen_ = 0;  // items of the pages read, and so the next page's $skip
  std::optional<std::int64_t> total_;
  Listing listing_;
};

base::Result<Listing> Listing::Read(device::DeviceClient& client, const ListingQuery& query,
                                    const FullPaths& wanted) {
  if (wanted.size() <= kRowsAskedByName) return Listing();
  return Pager(client, query, wanted).Read();
}

Listing::Verdict Listing::Find(std::string_view full_path) const {
  if (!whole_ || twice_.contains(full_path)) return Verdict::kAskByName;
  return items_.contains(full_path) ? Verdict::kListed : Verdict::kUnlisted;
}

base::Result<base::JsonValue> Listing::Item(std::string_view full_path) const {
  auto kept = items_.find(full_path);
  if (kept == items_.end()) return base::Error("the listing holds no " + std::string(full_path));
  return device::DecodeJsonDocument(kept->second);
}

}  // namespace ltm
