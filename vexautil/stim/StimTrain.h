// Placeholder for a train made of several patterns; it holds nothing yet.
#pragma once

class StimTrain
{
public:
    StimTrain();
};
