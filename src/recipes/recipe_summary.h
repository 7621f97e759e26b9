#pragma once

#include "recipes/convert_recipe.h"

#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tamble {

// Output identifier families that the recipe editor and the recipe's descriptions tell apart.
namespace OutputFamilies {
const QSet<QString> &videoContainers();
const QSet<QString> &audio();
const QSet<QString> &losslessAudio();
const QSet<QString> &lossyImage();
} // namespace OutputFamilies

// A recipe described in words, in the current user-interface language: a short line and a
// sentence, each put together from the pieces below.
namespace RecipeSummary {

// The kind a recipe is described and edited as: image for {image, pdf} (images merged into a PDF),
// else the first of PDF, video, audio it applies to, else image.
InputKind derivedKind(const QSet<InputKind> &appliesTo);
// The short label of an output type; the identifier itself for a type the program does not know.
QString typeLabel(const QString &identifier);

std::optional<QString> outcomeText(const ConvertRecipe &recipe);
QString sourcePhrase(const ConvertRecipe &recipe);
std::optional<QString> qualityNumber(const ConvertRecipe &recipe);
QString conversionPhrase(const ConvertRecipe &recipe);
std::optional<QString> targetPhrase(const ConvertRecipe &recipe);
std::optional<QString> pdfPhrase(const ConvertRecipe &recipe);
std::optional<QString> resizePhrase(const ConvertRecipe &recipe);
QStringList videoPhrases(const ConvertRecipe &recipe);
QStringList audioPhrases(const ConvertRecipe &recipe);
std::optional<QString> metadataPhrase(const ConvertRecipe &recipe);
std::optional<QString> colorPhrase(const ConvertRecipe &recipe);
QString destinationPhrase(const ConvertRecipe &recipe);

// Every phrase of the sentence, in order, absent ones left out.
QStringList sentenceParts(const ConvertRecipe &recipe);

// One line: the target label, a middle dot and the outcome ("JPEG · Quality 80").
QString shortSummary(const ConvertRecipe &recipe);
// Every setting that differs from doing nothing, as one "and" list in the locale's style.
QString summary(const ConvertRecipe &recipe, const QLocale &locale);

} // namespace RecipeSummary

} // namespace Tamble
