#include "run_summary.h"

#include "../ftp/transfer_rules.h"

void JobLedger::Plan(const std::vector<std::string>& paths)
{
    paths_ = paths;
    planned_ = 1;
    directory_.clear();
    whole_ = 0;
}

void JobLedger::Clear()
{
    paths_.clear();
    planned_ = 0;
    directory_.clear();
    whole_ = 0;
}

void JobLedger::EnterJob(const char* name)
{
    if (!planned_ || !name || directory_ == name) return;
    directory_ = name;
    whole_ = 0;
}

void JobLedger::FileWhole()
{
    if (planned_ && !directory_.empty() && whole_ < paths_.size()) ++whole_;
}

int JobLedger::Incomplete() const
{
    return planned_ && !directory_.empty() && whole_ < paths_.size() ? 1 : 0;
}

std::vector<std::string> JobLedger::Names(size_t first, size_t last) const
{
    std::vector<std::string> names;
    for (size_t i = first; i < last && i < paths_.size(); ++i) {
        char name[512];
        // The name the file has (or would have) in the job directory.
        if (BuildRemoteName(paths_[i].c_str(), 1, 0, 0, 0, name, sizeof name)) names.push_back(name);
        else names.push_back(paths_[i]);
    }
    return names;
}

std::string JoinNames(const std::vector<std::string>& names, size_t longest, size_t* shown)
{
    std::string text;
    size_t n = 0;
    for (; n < names.size(); ++n) {
        size_t more = (text.empty() ? 0 : 2) + names[n].size();
        if (text.size() + more > longest) break;
        if (!text.empty()) text += ", ";
        text += names[n];
    }
    if (shown) *shown = n;
    return text;
}
