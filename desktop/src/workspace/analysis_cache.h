// The analyses a document session has made, kept by the snapshot they read
// and the profile they were made under, so that undo and redo answer with
// the analysis of the snapshot they return to instead of asking the engine
// for it again. A snapshot file never changes once it is in the history and
// its id is never given to another file, so an entry stands for exactly one
// file under one profile; a different profile is a different entry.
//
// The entries are bounded by the bytes of their text: the analysis of a
// 5,000-page document is about 22 MB of JSON. When a new entry would pass
// the budget, the entries least recently kept or used go first; an analysis
// larger than the whole budget is not kept. The cache has no lock of its
// own: the snapshot store holds it under its lock.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace tarvik {

// An analysis text shared, never copied, by the sessions that answer it and
// the analyses kept: an analysis can be tens of megabytes.
class SharedAnalysis {
public:
    SharedAnalysis() : text_(std::make_shared<const JsonText>()) {}
    // Implicit: every JsonText the engine answers becomes one.
    SharedAnalysis(JsonText text) : text_(std::make_shared<const JsonText>(std::move(text))) {}

    const JsonText& json_text() const { return *text_; }
    const std::string& text() const { return text_->text(); }
    nlohmann::json parse() const { return text_->parse(); }

private:
    std::shared_ptr<const JsonText> text_;
};

// 256 MiB: about eleven analyses of a 5,000-page document, a few hundred of
// a document of a hundred pages.
inline constexpr std::size_t kAnalysisCacheBudget = std::size_t{256} << 20;

class AnalysisCache {
public:
    explicit AnalysisCache(std::size_t budgetBytes = kAnalysisCacheBudget) : budget_(budgetBytes) {}

    // Keeps the analysis of snapshot `snapshotId` under `flavour`, replacing
    // the one kept before under that key, and drops the oldest entries until
    // everything fits the budget.
    void keep(const std::string& snapshotId, const std::string& flavour, SharedAnalysis analysis);
    // The analysis kept under that key (now the most recently used), if any.
    std::optional<SharedAnalysis> find(const std::string& snapshotId, const std::string& flavour);
    // Drops every entry of these snapshots, under any profile.
    void drop_snapshots(const std::vector<std::string>& snapshotIds);
    void clear();
    // A smaller budget drops the oldest entries at once.
    void set_budget(std::size_t budgetBytes);

    std::size_t budget() const { return budget_; }
    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string snapshotId;
        std::string flavour;
        SharedAnalysis analysis;
    };
    static std::size_t cost(const Entry& e);
    void fit(std::size_t incoming);
    std::list<Entry>::iterator locate(const std::string& snapshotId, const std::string& flavour);
    std::list<Entry>::iterator erase(std::list<Entry>::iterator it);

    // Most recently kept or used first. A session holds a few dozen entries
    // at most, so a walk of the list finds one.
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
    std::size_t budget_;
};

}  // namespace tarvik
