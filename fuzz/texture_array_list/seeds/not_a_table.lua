array = 'a.dds'
