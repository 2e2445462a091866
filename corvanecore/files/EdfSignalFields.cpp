/*
 * Gives the columns of a signal's header their widths in characters, in enum order so that a
 * SignalDataType indexes its own row; the widths add up to 256.
 */
#include "EdfSignalFields.h"

const EdfSignalFields::SignalTypeInfo EdfSignalFields::mSignalTypeInfo[SignalDataTypeCount] = {
    {Label, 16, "Label"},
    {TransducerType, 80, "Transducer Type"},
    {PhysicalDimension, 8, "Physical Dimension"},
    {PhysicalDimensionMin, 8, "Physical Dimension Min"},
    {PhysicalDimensionMax, 8, "Physical Dimension Max"},
    {DigitalDimensionMin, 8, "Digital Dimension Min"},
    {DigitalDimensionMax, 8, "Digital Dimension Max"},
    {Prefiltering, 80, "Prefiltering"},
    {NumberSamples, 8, "Number Samples"},
    {Reserved, 32, "Reserved"},
};
