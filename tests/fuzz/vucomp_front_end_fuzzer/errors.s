int a;
{ a = ;
b = = 2; }
{ break; }
