/*
 * Keeps, per event name, the set of handler ids listening on the current page; unlisten drops an
 * event once its last handler goes, and new_document clears every listener and advances the
 * document counter.
 */
#include "qorvel/core/page_listeners.h"

namespace qorvel {

void PageListeners::unlisten(const std::string& event, int handler) {
    auto it = by_event_.find(event);
    if (it == by_event_.end()) return;
    it->second.erase(handler);
    // Removing empty entries keeps handlers and size from seeing events with no listeners.
    if (it->second.empty()) by_event_.erase(it);
}

std::vector<int> PageListeners::handlers(const std::string& event) const {
    auto it = by_event_.find(event);
    if (it == by_event_.end()) return {};
    return {it->second.begin(), it->second.end()};
}

void PageListeners::new_document() {
    by_event_.clear();
    ++document_;
}

std::size_t PageListeners::size() const {
    std::size_t n = 0;
    for (const auto& [event, handlers] : by_event_) n += handlers.size();
    return n;
}

}  // namespace qorvel
