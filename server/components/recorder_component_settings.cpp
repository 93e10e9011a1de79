/*
 * Settles the file name at construction, so that an object always holds a name that is not blank.
 */
#include "components/recorder_component_settings.h"

#include <utility>

namespace tavo::components {

RecorderComponentSettings::RecorderComponentSettings() : fileName_(kDefaultFileName) {}

// A usable name is kept as given, surrounding blanks included.
RecorderComponentSettings::RecorderComponentSettings(std::optional<std::string> fileName)
    : fileName_(fileName && fileName->find_first_not_of(" \t\r\n\f\v") != std::string::npos ? std::move(*fileName)
                                                                                            : kDefaultFileName) {}

}  // namespace tavo::components
