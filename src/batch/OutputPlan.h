#pragma once

#include "batch/Inputs.h"
#include "convert/BatchConverter.h"

#include <string>
#include <vector>

namespace batch {

struct PlanRules {
    std::string outputFolder; // empty with inPlace
    bool inPlace = false;
    bool keepFolders = false;
    bool update = false;
};

// The target of every input, and the outcome of those that must not be converted: a file listed before
// is skipped; a target that an earlier input already has, or that is an input itself (the same device and
// inode, through links too) unless in place, fails without being read. With update, an input whose
// output is at least as new as itself is skipped as up to date.
std::vector<convert::BatchItem> planOutputs(const std::vector<Input>& inputs, const PlanRules& rules);

} // namespace batch
