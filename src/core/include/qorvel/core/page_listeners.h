#pragma once
// The event listeners a window's page registered, by event name. They belong
// to the document that registered them: a reload or navigation starts a new
// document, whose handler numbers start again from 1, so the old document's
// listeners go with it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qorvel {

class PageListeners {
public:
    void listen(const std::string& event, int handler) { by_event_[event].insert(handler); }
    void unlisten(const std::string& event, int handler);
    // The current document's handlers of event, in number order.
    std::vector<int> handlers(const std::string& event) const;
    // A new document: every listener of the one before is dropped.
    void new_document();
    // Counts the documents started; replies are owed to the one asking.
    std::uint64_t document() const { return document_; }
    std::size_t size() const;

private:
    std::map<std::string, std::set<int>> by_event_;
    std::uint64_t document_ = 0;
};

}  // namespace qorvel
