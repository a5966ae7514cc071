probe %0 %1 %2
shift
probe %0 %1 %2
shift
shift
probe %0 %1
