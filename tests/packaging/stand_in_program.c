/* Stands for vexalo-karaoke.exe in the installer's checks: says that it
   runs, then runs until its standard input closes. */
#include <stdio.h>

int main(void)
{
    puts("running");
    fflush(stdout);
    while (getchar() != EOF) {
    }
    return 0;
}
