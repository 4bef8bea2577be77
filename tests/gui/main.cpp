#include "../WindowedTestMain.h"

int main (int argc, char** argv)
{
    // Tall enough for the expanded window at 200 % (2280 x 2088) to be pointed at everywhere.
    return runWindowedTests (argc, argv, "2600x2200x24");
}
