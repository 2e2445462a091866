// The columns of an EDF+ signal header table in file order with their
// widths, shared by the live recording's writer and the converter's entity.
#pragma once

struct EdfSignalFields
{
    enum SignalDataType {
        Label = 0,
        TransducerType,
        PhysicalDimension,
        PhysicalDimensionMin,
        PhysicalDimensionMax,
        DigitalDimensionMin,
        DigitalDimensionMax,
        Prefiltering,
        NumberSamples,
        Reserved,
        SignalDataTypeCount
    };
    struct SignalTypeInfo
    {
        int kind;
        int width;
        const char* name;
    };
    static const SignalTypeInfo mSignalTypeInfo[SignalDataTypeCount];
};
