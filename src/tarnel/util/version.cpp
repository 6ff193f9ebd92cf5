/*
 * Builds the build report from the generated build_info constants. It starts with a rule of 61
 * dashes, then adds one line per field, each opening with a newline and its label left-aligned in
 * 20 columns.
 */
#include "tarnel/util/version.hpp"

#include <fmt/format.h>

#include "tarnel_build_info.hpp"

namespace tarnel::util {

std::string full_version() {
    namespace b = tarnel::build_info;
    // Labels are padded to 20 columns, and the longest fixed label, "Commit description:", has 19
    // characters.
    auto line = [](std::string_view label, std::string_view value) { return fmt::format("\n{:<20}{}", label, value); };
    std::string out(61, '-');
    out += line("Package semver:", fmt::format("v{} [{}]", b::package_version, b::build_kind));
    out += line("Build timestamp:", b::build_timestamp);
    out += line("Commit timestamp:", b::commit_timestamp);
    out += line("Commit branch:", b::commit_branch);
    out += line("Commit SHA:", b::commit_sha);
    out += line("Commit description:", b::commit_describe);
    out += line(fmt::format("{} version:", b::compiler_label), fmt::format("{} [{}]", b::compiler_version, b::compiler_channel));
    out += line("Target:", b::target);
    out += line("Profile:", b::profile);
    out += line("Features:", b::features);
    return out;
}

std::string package_version() { return tarnel::build_info::package_version; }

}  // namespace tarnel::util
