// Left unformatted on purpose: the check of the formatting must list it.
int Sum(int a,int b){return a+b;}
