#include <iostream>

int main()
{
    std::cerr << "kavro-fake-google: not built yet\n";
    return 1;
}
