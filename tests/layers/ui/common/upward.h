// A folder's file as the layer check reads it: one include of its own folder, one of the
// folder above it.
#include "ui/common/prompts.h"
#  include "ui/lookup/find_edit.h"
