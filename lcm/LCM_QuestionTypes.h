// The mapping from a product version to the question types of its
// template, added to a property list as "Q_TYPE=" entries.  The collectors
// ask it when their caller wants the question types of an installation; the
// types come from the relations file of the workspace whose roots were set
// last (LCM_FileFunc.h).
#pragma once

struct TText;
struct ExtError;

/// The question types of the template that fit the version, each added as
/// "Q_TYPE=<type>" at the level, in order: every type of the template for a
/// missing or empty version, else the types whose version pattern matches
/// it.  1 when at least one type was added; otherwise 0 with code -1, the
/// failing step's context (the version when no type fits) and the LCM text
/// ("Version not supported") as message.
int ConvertVersionToType(int level, const char* templateName, const char* version, TText* list, ExtError* error);
