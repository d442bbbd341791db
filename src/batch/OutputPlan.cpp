/*
 * Works out, before anything is converted, the target of each input and which inputs must not be
 * converted at all. planOutputs first records the device and inode of every readable input. It
 * then walks the inputs in order and builds one BatchItem each. It sets decided when the input is
 * unreadable, repeats an earlier input, aims at a target an earlier input claimed, would overwrite
 * an input, or (with update) is already up to date. Items whose decided stays empty have no
 * outcome yet. The earlier input always keeps a file or a target.
 */
#include "batch/OutputPlan.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace batch {

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// Device and inode make two paths that reach one file, through links or different spellings,
// compare equal; stat follows symbolic links. A path that cannot be stat'ed, such as one that does
// not exist, has no identity.
std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// The path of the input below its folder argument, or its file name when it has none.
std::string nameBelowFolder(const Input& input) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(input.folder).lexically_normal();
    // A folder argument with a trailing slash normalizes to a path with an empty file name. Taking
    // its parent lets lexically_relative work: "data/" becomes "data", and "data/a/x.xls" then
    // gives "a/x.xls". A root path is kept as it is.
    if (!folder.has_filename() && folder != folder.root_path())
        folder = folder.parent_path();
    const fs::path relative = fs::path(input.path).lexically_normal().lexically_relative(folder);
    // An input that lies outside its folder argument, or cannot be expressed relative to it, falls
    // back to its bare file name.
    if (relative.empty() || *relative.begin() == "..")
        return fs::path(input.path).filename().string();
    return relative.string();
}

// As cp -u decides, to the nanosecond: equal times count as up to date. A save renames its finished
// temporary over the target, so an output that exists is complete and its time is when it was written.
bool isUpToDate(const std::string& source, const std::string& target) {
    struct stat input {};
    struct stat output {};
    // A missing source or target, or a target that is no regular file, is never up to date, so
    // that input is converted.
    if (::stat(source.c_str(), &input) != 0 || ::stat(target.c_str(), &output) != 0 ||
        !S_ISREG(output.st_mode))
        return false;
    // The seconds are compared first, then the nanoseconds. For example, an output at 100 s 500 ns
    // against an input at 100 s 500 ns counts as up to date.
    return std::tie(output.st_mtim.tv_sec, output.st_mtim.tv_nsec) >=
           std::tie(input.st_mtim.tv_sec, input.st_mtim.tv_nsec);
}

convert::BatchResult decided(const convert::BatchItem& item, convert::BatchStatus status, std::string error) {
    convert::BatchResult result{item.source, item.target, status};
    // Only a failure gets a step, "save", because the target is refused where it would be saved; a
    // skip has none.
    result.step = status == convert::BatchStatus::Failed ? "save" : "";
    result.error = std::move(error);
    return result;
}

} // namespace

std::vector<convert::BatchItem> planOutputs(const std::vector<Input>& inputs, const PlanRules& rules) {
    // identities is indexed like inputs. try_emplace keeps the earliest input of each file, so
    // later links to the same file map back to it.
    std::vector<std::optional<FileIdentity>> identities(inputs.size());
    std::map<FileIdentity, std::size_t> inputOfFile;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].unreadable.empty())
            if ((identities[i] = identityOf(inputs[i].path)))
                inputOfFile.try_emplace(*identities[i], i);

    std::vector<convert::BatchItem> items;
    std::map<std::string, std::size_t> inputOfTarget;
    std::map<std::string, std::size_t> inputOfPath;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        convert::BatchItem& item = items.emplace_back();
        item.source = input.path;
        if (!input.unreadable.empty()) {
            item.decided = decided(item, convert::BatchStatus::Skipped, input.unreadable);
            continue;
        }
        // A path that names no file yet can only be told from others by its text.
        const auto& identity = identities[i];
        // first is the earliest input for this file, or for this path text when no file exists
        // yet. For a new path, try_emplace records i itself, so first equals i.
        const std::size_t first =
            identity ? inputOfFile.at(*identity) : inputOfPath.try_emplace(input.path, i).first->second;
        if (first != i) {
            item.decided =
                decided(item, convert::BatchStatus::Skipped, "already listed as " + inputs[first].path);
            continue;
        }
        // With inPlace the input is overwritten. With keepFolders, an input that came from a
        // folder argument keeps its path below that folder under outputFolder. Any other input
        // goes through targetPathFor.
        item.target = rules.inPlace ? input.path
                      : rules.keepFolders && !input.folder.empty()
                          ? convert::outputPathFor(rules.outputFolder, nameBelowFolder(input))
                          : convert::targetPathFor(rules.outputFolder, input.path);
        // Normalizing makes "out/./a.xls" and "out/a.xls" claim the same key, since targets are
        // compared by their text.
        const std::string key = std::filesystem::path(item.target).lexically_normal().string();
        if (const auto [claimed, added] = inputOfTarget.try_emplace(key, i); !added) {
            // Names repeat across the folders of a tree; keeping the folders keeps them apart.
            const bool fromFolders = !rules.keepFolders && !input.folder.empty();
            item.decided = decided(item, convert::BatchStatus::Failed,
                                   "it is also the output of " + inputs[claimed->second].path +
                                       (fromFolders ? " (--keep-folders keeps the folders apart)" : ""));
            continue;
        }
        // In place, the target is the input itself, so the input-identity and freshness checks
        // would always match; they are skipped.
        if (rules.inPlace)
            continue;
        // A target that does not exist yet has no identity and passes this check.
        const auto target = identityOf(item.target);
        if (const auto input = target ? inputOfFile.find(*target) : inputOfFile.end();
            input != inputOfFile.end()) {
            const std::string& source = inputs[input->second].path;
            item.decided = decided(item, convert::BatchStatus::Failed,
                                   (source == item.target ? std::string("that is the input itself")
                                                          : "that is the input " + source) +
                                       ", which only --in-place replaces");
        } else if (rules.update && isUpToDate(item.source, item.target)) {
            item.decided = decided(item, convert::BatchStatus::Skipped, "up to date");
            item.decided->upToDate = true;
        }
    }
    return items;
}

} // namespace batch
