// The batch run's summary line counts what the run's transfers moved: files
// and bytes. A run can move more than 4 GiB, beyond what the catalogue
// formatter's numbers hold, so the byte count goes in as digits.
//
// A run that ends without every file of its job says which of them its job
// directory holds whole and which it does not: the other end must not take
// half a job for a whole one. JobLedger keeps that account.
// Portable: no platform headers.
#ifndef VARNEL_RUN_SUMMARY_H
#define VARNEL_RUN_SUMMARY_H

#include <stddef.h>

#include <string>
#include <vector>

#include "../core/decimal.h"

class JobLedger {
public:
    JobLedger() : planned_(0), whole_(0) {}

    // The local files the run is to send, in their order; forgets the last
    // run's account.
    void Plan(const std::vector<std::string>& paths);
    void Clear();
    // The run's sends go into the job directory `name` (empty: into no job
    // directory). A new directory starts its account anew.
    void EnterJob(const char* name);
    // The next planned file arrived whole in the job directory.
    void FileWhole();

    // 1 when the run made a job directory and it lacks some planned file.
    int Incomplete() const;
    const std::string& Directory() const { return directory_; }
    size_t WholeCount() const { return whole_; }
    size_t PlannedCount() const { return paths_.size(); }
    // The remote names (a file's own name and extension) of the planned files
    // from `first` to `last` (not included).
    std::vector<std::string> Names(size_t first, size_t last) const;

private:
    std::vector<std::string> paths_;
    int planned_;
    std::string directory_;
    size_t whole_;
};

// `names` from `first` on, joined by ", ", with as many whole names as keep
// the text within `longest` characters; *shown is how many went in.
std::string JoinNames(const std::vector<std::string>& names, size_t longest, size_t* shown);

#endif
