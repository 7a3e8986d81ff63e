ENTRY           prot1 
TITLE           test protein one, text at file:///data/pir/prot1.txt
SEQUENCE        
                 5        10        15        20        25        30
      1 M K V L A A G I V G L L L A Q P A M A E E L K K T W D R S G
     31 H Y P L I E K Q F N
///
ENTRY           prot2 
TITLE           test protein two, file:///data/pir/prot2.txt
SEQUENCE        
                 5        10        15        20        25        30
      1 M K V L T A G I V G L A Q P A M A E E L
///
